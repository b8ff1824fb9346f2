#pragma once

#include "core/proto/json.h"
#include "voce.h"

#include <optional>
#include <QByteArray>
#include <QString>

namespace serrapasso {

// The body of a new item, every value encrypted under the organization key:
// a login, or a secure note when notaSicura.
Json _corpoVoce(const QByteArray& chiave, const QString& nome, const Campi& campi, bool notaSicura,
                const std::optional<QString>& note, const std::optional<QString>& password,
                const std::optional<QString>& uri, const std::optional<QString>& utente);

// The values an update sets; all of them, filled from the item where not given.
struct ValoriGestiti
{
    QString nome;
    std::optional<QString> note;
    std::optional<QString> password;
    std::optional<QString> uri;
    std::optional<QString> utente;
    Campi campi;
};

// The body of an update: the item as the last synchronisation gave it, with
// only the managed values replaced, encrypted under the item's own key
// (`chiave`). Its kind, TOTP secret, further URIs, field kinds, favourite,
// re-prompt, password history and SSH parts stay as they were.
Json corpoAggiornato(const Json& grezzo, const QByteArray& chiave, const ValoriGestiti& valori);

} // namespace serrapasso
