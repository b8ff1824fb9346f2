#pragma once

#include "core/comune/errore.h"

namespace serrapasso {

// A refusal of the protocol, the ledger or the engine: one Italian sentence,
// shown to people as it stands.
class ErroreProtocollo : public Errore
{
public:
    using Errore::Errore;
};

} // namespace serrapasso
