#pragma once

#include <optional>
#include <QList>
#include <QString>

namespace serrapasso {

class Stato;
struct Permesso;
struct Voce;

// One permission in force, ready to show.
struct VocePermesso
{
    QString id;
    QString icona; // a meaning of the icon table
    QString titolo;
    QString sottotitolo;         // host · mode · granted by, then the reason
    std::optional<qint64> scade; // none: it lasts until revoked
    bool perToken = false;
    bool store = false;
    QString voce; // the item (the collection for a store permission), as the ledger has it
};

// The permissions in force that `email` could approve, sorted by item in
// code-unit order; none without a person.
QList<VocePermesso> permessiVisibili(const Stato& stato, const std::optional<QString>& email);

// "chi ha il token, sempre", "una sessione, fino alle 09:05 del 3/4".
QString descrizioneModo(const Permesso& permesso);

// The time left until `scade`, for the countdown: "ancora 4:05",
// "ancora 2 h 05 min", "ancora 3 g 4 h"; "scaduto" once past.
QString tempoRestante(qint64 scade, qint64 adesso);

// The revocation's question, for a token or a session.
QString corpoRevoca(bool perToken);

// The six limits a titolare may choose, as shown and as stored.
struct SceltaLimite
{
    QString mostrato;
    QString valore;
};
const QList<SceltaLimite>& scelteLimite();

// How a stored limit reads: one of the six, "fino a N min" for another
// number of minutes, else the value itself made plain.
QString testoLimite(const QString& valore);
bool limiteNoto(const QString& valore);

// One row of "Limite per chiave": the item and its limit ("sempre" when it has none).
struct RigaLimite
{
    QString voce;
    QString valore;

    bool operator==(const RigaLimite&) const = default;
};

// The sorted union of the items of the listed reading permissions, the
// items with a limit that `email` may approve, and the names of the
// unlocked vault's items `email` may approve (`vault` null while locked).
QList<RigaLimite> righeLimiti(const Stato& stato, const std::optional<QString>& email,
                              const QList<VocePermesso>& permessi, const QList<Voce>* vault);

} // namespace serrapasso
