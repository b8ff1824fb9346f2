#pragma once

#include <QByteArray>
#include <QString>
#include <sodium.h>

namespace serrapasso {

// Initialises libsodium once; cheap to call again, safe from any thread.
void assicuraSodio();

// n bytes from the system's random source.
QByteArray byteCasuali(qsizetype n);

// A fresh id for a request, a session or a pairing: 12 random bytes in base64url.
QString idCasuale();

} // namespace serrapasso
