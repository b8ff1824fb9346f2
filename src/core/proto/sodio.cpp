/*
 * Starts libsodium and draws random bytes from it; an id is 12 such bytes, which base64url spells
 * in 16 characters.
 */
#include "sodio.h"

#include "base64url.h"

#include <stdexcept>

namespace serrapasso {

void assicuraSodio()
{
    // A repeated call returns 1, not an error, so only a negative result counts as failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium non si inizializza");
}

QByteArray byteCasuali(qsizetype n)
{
    QByteArray byte(n, Qt::Uninitialized);
    randombytes_buf(byte.data(), static_cast<std::size_t>(byte.size()));
    return byte;
}

QString idCasuale()
{
    return b64u(byteCasuali(12));
}

} // namespace serrapasso
