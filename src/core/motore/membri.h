/*
 * Each reader fetches the member through membro, tests its JSON type and throws what tipoSbagliato
 * builds before it converts anything. Text and integers come back as copies, while objects and
 * lists come back as the reference membro gave, so the message has to outlive them.
 */
#pragma once

#include "core/proto/errore_protocollo.h"
#include "core/proto/json.h"

#include <optional>
#include <QString>

namespace serrapasso::membri {

// Members of a pushed message read with their declared type: a member of the
// wrong type fails the handler with a sentence naming it.

inline ErroreProtocollo tipoSbagliato(const char* chiave, const char* tipo)
{
    return ErroreProtocollo(QStringLiteral("il membro \"%1\" deve essere %2")
                                .arg(QString::fromLatin1(chiave), QString::fromUtf8(tipo)));
}

inline QString testo(const Json& m, const char* chiave)
{
    const Json& v = membro(m, chiave);
    if (!v.is_string())
        throw tipoSbagliato(chiave, "un testo");
    return qs(v.get<std::string>());
}

// Only null becomes nullopt: a number or a list in its place still throws, so a malformed member
// is not mistaken for an omitted one.
inline std::optional<QString> testoOpzionale(const Json& m, const char* chiave)
{
    const Json& v = membro(m, chiave);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        throw tipoSbagliato(chiave, "un testo");
    return qs(v.get<std::string>());
}

// interoDi decides what counts as an integer, and its empty result becomes the exception.
inline qint64 intero(const Json& m, const char* chiave)
{
    const auto v = interoDi(membro(m, chiave));
    if (!v)
        throw tipoSbagliato(chiave, "un intero");
    return *v;
}

inline const Json& oggetto(const Json& m, const char* chiave)
{
    const Json& v = membro(m, chiave);
    if (!v.is_object())
        throw tipoSbagliato(chiave, "un oggetto");
    return v;
}

inline const Json& lista(const Json& m, const char* chiave)
{
    const Json& v = membro(m, chiave);
    if (!v.is_array())
        throw tipoSbagliato(chiave, "una lista");
    return v;
}

} // namespace serrapasso::membri
