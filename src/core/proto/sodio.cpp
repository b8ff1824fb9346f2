#include "sodio.h"

#include <stdexcept>

namespace serrapasso {

void assicuraSodio()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium non si inizializza");
}

} // namespace serrapasso
