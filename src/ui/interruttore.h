#pragma once

#include <QAbstractButton>

namespace serrapasso {

// An on/off switch: a track and a thumb, the text read by a screen reader
// and shown as its tooltip. React to `clicked` (a person), never to `toggled`.
class Interruttore : public QAbstractButton
{
    Q_OBJECT

public:
    Interruttore(const QString& nome, const QString& testo, QWidget* genitore = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* evento) override;
};

} // namespace serrapasso
