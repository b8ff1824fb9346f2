#pragma once

#include <sodium.h>

namespace serrapasso {

// Initialises libsodium once; cheap to call again, safe from any thread.
void assicuraSodio();

} // namespace serrapasso
