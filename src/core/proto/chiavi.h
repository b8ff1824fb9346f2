#pragma once

#include "memoria_protetta.h"

#include <array>
#include <memory>
#include <QByteArray>
#include <QString>

namespace serrapasso {

using ChiavePubblica = std::array<unsigned char, 32>;

// An Ed25519 signer. Its pub (base64url of the public key) is the identity of
// a device, a host or a token everywhere in the system. Immutable; copies
// share the same guarded secret key.
class Firmatario
{
public:
    static constexpr int lunghezzaSeme = 32;

    // Refuses a seed that is not 32 bytes with "seme di lunghezza sbagliata".
    static Firmatario daSeme(QByteArrayView seme);

    const QString& pub() const noexcept { return m_pub; }
    const ChiavePubblica& chiavePubblica() const noexcept { return m_pubblica; }

    // The seed, for the secure store only: the caller keeps it no longer than needed.
    QByteArray seme() const;

    // Detached Ed25519 signature, 64 bytes.
    QByteArray firma(QByteArrayView messaggio) const;

    // The seed where it lives, in guarded memory, to derive further keys from it.
    QByteArrayView semeProtetto() const noexcept
    {
        return {reinterpret_cast<const char*>(m_segreta->dati()), lunghezzaSeme};
    }

private:
    Firmatario() = default;

    ChiavePubblica m_pubblica{};
    QString m_pub;
    std::shared_ptr<const MemoriaProtetta> m_segreta; // seed followed by the public key
};

// An X25519 key pair for sealed boxes: a device's, a session's or a token's.
class CoppiaBusta
{
public:
    static CoppiaBusta daSeme(QByteArrayView seme);

    const ChiavePubblica& chiavePubblica() const noexcept { return m_pubblica; }
    QString pub() const;
    const unsigned char* segreta() const noexcept { return m_segreta->dati(); }

private:
    CoppiaBusta() = default;

    ChiavePubblica m_pubblica{};
    std::shared_ptr<const MemoriaProtetta> m_segreta;
};

} // namespace serrapasso
