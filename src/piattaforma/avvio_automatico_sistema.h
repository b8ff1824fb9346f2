#pragma once

#include "piattaforma/verifica_utente.h"

#include <QString>

namespace serrapasso {

// Start at login, hidden. On Linux an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/serrapasso.desktop); on Windows the "Run" key.
class AvvioAutomaticoSistema : public AvvioAutomatico
{
public:
    // eseguibile: the program to start; cartella: where the entry goes (empty: the user's autostart folder).
    explicit AvvioAutomaticoSistema(QString eseguibile, QString cartella = QString());

    void imposta(bool attivo) override;

    // The entry's path (Linux).
    QString voce() const;

private:
    QString m_eseguibile;
    QString m_cartella;
};

// The Exec= value that starts `eseguibile` with `argomenti`, quoted as
// freedesktop.org's .desktop files want it (each argument quoted, `"`, `` ` ``,
// `$` and `\` escaped, `%` doubled, then the string escapes).
QString execDesktop(const QString& eseguibile, const QStringList& argomenti);

} // namespace serrapasso
