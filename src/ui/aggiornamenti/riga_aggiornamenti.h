#pragma once

#include <QWidget>

namespace serrapasso {

class AppStato;
class RigaTreLinee;

// The settings' row about this version and its updates: the version, the
// last check's state and failure, and "Controlla" (which reads "Controllo…"
// while its own check runs) or "Aggiorna". Italian only.
class RigaAggiornamenti : public QWidget
{
    Q_OBJECT

public:
    explicit RigaAggiornamenti(AppStato& app, QWidget* genitore = nullptr);

private:
    void _ridisegna();
    void _controlla();

    AppStato& m_app;
    RigaTreLinee* m_riga;
    bool m_controllo = false; // a check started here runs
};

// "Aggiorno alla X?", then what installing means here; from the row and the home's banner.
void aggiornaOra(QWidget* contesto, AppStato& app);

} // namespace serrapasso
