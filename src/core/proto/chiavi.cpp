/*
 * Derives signing and box key pairs from a seed with libsodium; the same seed gives the same pair
 * again. In both classes the secret half is written straight into MemoriaProtetta, while the
 * public half sits in an ordinary member. Firmatario encodes its public key once, CoppiaBusta at
 * each call of pub().
 */
#include "chiavi.h"

#include "base64url.h"
#include "errore_protocollo.h"
#include "sodio.h"

#include <cstring>

namespace serrapasso {

namespace {

// libsodium takes the seed as a bare pointer and reads a fixed length, so a shorter one would be
// read past its end. One length serves both kinds of pair.
void controllaSeme(QByteArrayView seme)
{
    if (seme.size() != Firmatario::lunghezzaSeme)
        throw ErroreProtocollo(QStringLiteral("seme di lunghezza sbagliata"));
}

const unsigned char* byte(QByteArrayView b)
{
    return reinterpret_cast<const unsigned char*>(b.data());
}

} // namespace

Firmatario Firmatario::daSeme(QByteArrayView seme)
{
    controllaSeme(seme);
    Firmatario f;
    f.m_segreta = MemoriaProtetta::crea(crypto_sign_SECRETKEYBYTES, [&](unsigned char* segreta) {
        crypto_sign_seed_keypair(f.m_pubblica.data(), segreta, byte(seme));
    });
    f.m_pub = b64u(QByteArrayView(f.m_pubblica.data(), static_cast<qsizetype>(f.m_pubblica.size())));
    return f;
}

QByteArray Firmatario::seme() const
{
    return semeProtetto().toByteArray();
}

QByteArray Firmatario::firma(QByteArrayView messaggio) const
{
    QByteArray firma(crypto_sign_BYTES, Qt::Uninitialized);
    // The length output is null because a detached signature has the fixed size crypto_sign_BYTES,
    // already allocated.
    crypto_sign_detached(reinterpret_cast<unsigned char*>(firma.data()), nullptr, byte(messaggio),
                         static_cast<unsigned long long>(messaggio.size()), m_segreta->dati());
    return firma;
}

CoppiaBusta CoppiaBusta::daSeme(QByteArrayView seme)
{
    controllaSeme(seme);
    CoppiaBusta c;
    c.m_segreta = MemoriaProtetta::crea(crypto_box_SECRETKEYBYTES, [&](unsigned char* segreta) {
        crypto_box_seed_keypair(c.m_pubblica.data(), segreta, byte(seme));
    });
    return c;
}

QString CoppiaBusta::pub() const
{
    return b64u(QByteArrayView(m_pubblica.data(), static_cast<qsizetype>(m_pubblica.size())));
}

} // namespace serrapasso
