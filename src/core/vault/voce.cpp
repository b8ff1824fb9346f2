/*
 * Looks up an item's values by name, one at a time or as the set an answer carries.
 */
#include "voce.h"

namespace serrapasso {

// The four built-in names win over a custom field of the same name, even when the item has no
// value there.
std::optional<QString> Voce::campo(const QString& chiesto) const
{
    if (chiesto == QLatin1String("username"))
        return utente;
    if (chiesto == QLatin1String("password"))
        return password;
    if (chiesto == QLatin1String("uri"))
        return uri;
    if (chiesto == QLatin1String("notes"))
        return note;
    if (const QString* valore = campi.trova(chiesto))
        return *valore;
    return std::nullopt;
}

Campi Voce::valori(const QStringList& richiesti) const
{
    Campi risultato;
    // Custom fields go in before the named ones: "*" with "username" puts the username last.
    if (richiesti.contains(QLatin1String("*"))) {
        for (const auto& [chiave, valore] : campi)
            risultato.metti(chiave, valore);
    }
    for (const QString& chiesto : richiesti) {
        if (chiesto != QLatin1String("*") && chiesto != QLatin1String("totp"))
            risultato.metti(chiesto, campo(chiesto).value_or(QString()));
    }
    return risultato;
}

} // namespace serrapasso
