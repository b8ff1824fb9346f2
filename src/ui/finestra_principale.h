#pragma once

#include <QMainWindow>

class QAction;

namespace serrapasso {

class Navigatore;

// The application's window. Closing it hides it (the application lives on in
// the notification area); without a tray it is minimised instead, and "Esci"
// (Ctrl+Q) is the way out. Only after permettiChiusura() does it close.
class FinestraPrincipale : public QMainWindow
{
    Q_OBJECT

public:
    FinestraPrincipale(QWidget* radice, bool conVassoio, QWidget* genitore = nullptr);

    Navigatore* navigatore() const { return m_navigatore; }
    QAction* azioneEsci() const { return m_esci; }

    // Shows the window, in front, with the focus.
    void mostraFinestra();
    // The next close ends the window for real.
    void permettiChiusura() { m_puoChiudere = true; }
    void impostaVassoio(bool conVassoio);

Q_SIGNALS:
    void esci();

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    Navigatore* m_navigatore;
    QAction* m_esci;
    bool m_conVassoio;
    bool m_puoChiudere = false;
};

} // namespace serrapasso
