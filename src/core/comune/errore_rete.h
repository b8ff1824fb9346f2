#pragma once

#include "errore.h"

namespace serrapasso {

// A request that got no HTTP answer at all (refused, reset, unreachable),
// said as testoRete says it.
class ErroreRete : public Errore
{
public:
    using Errore::Errore;
};

} // namespace serrapasso
