#pragma once

#include "core/proto/errore_protocollo.h"
#include "supporto/stampa.h"

#include <QString>

namespace serrapasso::prova {

// What an accepted entry or call "refuses".
inline const QString ok;

// A message written in the test as UTF-8.
inline QString m(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The message of the ErroreProtocollo that f raises, or "" when it raises none.
template <typename F> QString rifiuto(F&& f)
{
    try {
        f();
    } catch (const ErroreProtocollo& e) {
        return e.messaggio();
    }
    return {};
}

} // namespace serrapasso::prova
