#pragma once

#include "core/proto/errore_protocollo.h"
#include "supporto/stampa.h"

#include <QString>

namespace serrapasso::prova {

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
