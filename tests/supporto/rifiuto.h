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

// The message of the error of type E that f raises, or "" when it raises none.
template <typename E = ErroreProtocollo, typename F> QString rifiuto(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.messaggio();
    }
    return {};
}

} // namespace serrapasso::prova
