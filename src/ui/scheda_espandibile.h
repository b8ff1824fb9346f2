#pragma once

#include <QFrame>

class QToolButton;

namespace serrapasso {

// A card with a title that opens and closes its content (notes, details).
class SchedaEspandibile : public QFrame
{
    Q_OBJECT

public:
    SchedaEspandibile(const QString& nome, const QString& titolo, QWidget* contenuto,
                      QWidget* genitore = nullptr);

    bool aperta() const;
    void apri(bool aperta);

private:
    QToolButton* m_testa;
    QWidget* m_contenuto;
};

} // namespace serrapasso
