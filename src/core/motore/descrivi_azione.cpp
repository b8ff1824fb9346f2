/*
 * Turns a proposed ledger action into the sentence a person reads before deciding on it. The
 * action's tipo picks the wording, its dati fill in the names, and the current Stato tells a new
 * project or colleague from a change to an existing one. Nothing is modified.
 */
#include "descrivi_azione.h"

#include <QDateTime>

namespace serrapasso {

QString descriviAzione(const Json& azione, const Stato& stato)
{
    const QString tipo = testoDi(membro(azione, "tipo"));
    // Missing or malformed dati count as an empty object, so the lookups below still have
    // something to search.
    const Json& dati = membro(azione, "dati").is_object() ? membro(azione, "dati") : Json::object();
    const QString nome = testoDi(membro(dati, "nome"));
    if (tipo == QLatin1String("ambito+")) {
        // The type check comes first because indexing a const Json requires the key to exist.
        // Without a raccolta, a project named Alfa is shown with "Progetto Alfa".
        const QString raccolta = membro(dati, "raccolta").is_string() ? testoDi(dati["raccolta"])
                                                                      : QStringLiteral("Progetto ") + nome;
        // Projects are looked up in lower case, while the sentence keeps the spelling proposed.
        const bool esiste = stato.ambiti().contiene(nome.toLower());
        return (esiste ? QStringLiteral("Aggiorna il") : QStringLiteral("Nuovo")) +
               QStringLiteral(" progetto «") + nome + QStringLiteral("»: le voci ") + nome +
               QStringLiteral("/… (raccolta «") + raccolta + QStringLiteral("»)");
    }
    if (tipo == QLatin1String("ambito-"))
        return QStringLiteral("Togli il progetto «") + nome +
               QStringLiteral("»: i colleghi perdono le sue chiavi e i permessi che avevano dato");
    if (tipo == QLatin1String("persona+")) {
        const QString email = testoDi(membro(dati, "email")).toLower();
        const QString chi = nome.isEmpty() ? email : nome + QStringLiteral(" (") + email + QLatin1Char(')');
        // Returns before projects and expiry are read, so neither is mentioned for a titolare even
        // if the action carries them.
        if (testoDi(membro(dati, "ruolo")) == QLatin1String("titolare"))
            return QStringLiteral("Nuovo titolare: ") + chi +
                   QStringLiteral(" — potrà approvare TUTTE le chiavi");
        QStringList ambiti;
        if (membro(dati, "ambiti").is_array())
            for (const Json& a : dati["ambiti"])
                ambiti.append(testoDi(a));
        QString testo = QStringLiteral("Collega ") + chi +
                        QStringLiteral(": approva le chiavi dei progetti ") +
                        (ambiti.isEmpty() ? QStringLiteral("(nessuno)") : ambiti.join(QStringLiteral(", ")));
        // scade is in seconds since the epoch and shown as a local date without padding:
        // 1700000000 gives 14/11/2023 in UTC. Without a number no expiry is mentioned.
        if (const auto scade = interoDi(membro(dati, "scade"))) {
            const QDate giorno = QDateTime::fromSecsSinceEpoch(*scade).date();
            testo += QStringLiteral(" · fino al %1/%2/%3")
                         .arg(giorno.day())
                         .arg(giorno.month())
                         .arg(giorno.year());
        }
        // Shows the projects the person has today beside the proposed ones, so that a gain or loss
        // is visible; email was lower-cased above for this lookup.
        const Persona* oggi = stato.persona(email);
        testo += QStringLiteral(" (") +
                 (oggi ? QStringLiteral("oggi: ") + oggi->ambiti.join(QStringLiteral(", "))
                       : QStringLiteral("nuovo collega")) +
                 QLatin1Char(')');
        return testo;
    }
    if (tipo == QLatin1String("persona-"))
        return QStringLiteral("Togli ") + testoDi(membro(dati, "email")) +
               QStringLiteral(" dal gruppo: i suoi dispositivi, i suoi computer e i permessi che ha dato non "
                              "valgono più");
    if (tipo == QLatin1String("limite"))
        return QStringLiteral("Limite per «") + testoDi(membro(dati, "voce")) + QStringLiteral("»: ") +
               testoDi(membro(dati, "massimo"));
    // An unrecognised action shows its raw type, so it still appears under some name.
    return tipo;
}

} // namespace serrapasso
