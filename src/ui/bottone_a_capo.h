#pragma once

#include <QPushButton>

class QLabel;

namespace serrapasso {

// A push button whose text wraps: a long sentence on a button ("Salva, e per
// 30 min questa sessione salva da sola in «…»") stays whole in a narrow
// window instead of widening the page past it.
class BottoneACapo : public QPushButton
{
    Q_OBJECT

public:
    explicit BottoneACapo(const QIcon& icona, QWidget* genitore = nullptr);

    void impostaTesto(const QString& testo);
    QString testo() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int larghezza) const override;

private:
    QLabel* m_testo;
};

} // namespace serrapasso
