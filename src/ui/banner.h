#pragma once

#include <functional>
#include <QFrame>

class QLabel;
class QPushButton;

namespace serrapasso {

// A line of the status bar: an icon, a text and at most one button.
class Banner : public QFrame
{
    Q_OBJECT

public:
    Banner(const QString& nome, const QString& icona, QWidget* genitore = nullptr);

    // Outside text is shown as plain text.
    void imposta(const QString& testo);
    // A button with that label and action; an empty label removes it.
    void impostaAzione(const QString& etichetta, std::function<void()> azione = {});

private:
    QLabel* m_testo;
    QPushButton* m_bottone;
    std::function<void()> m_azione;
};

} // namespace serrapasso
