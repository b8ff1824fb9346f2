#pragma once

#include "errore.h"

namespace serrapasso {

// A request that got no HTTP answer at all (refused, reset, unreachable):
// the HTTP client's own words, passed on unchanged.
class ErroreRete : public Errore
{
public:
    using Errore::Errore;
};

} // namespace serrapasso
