#pragma once

#include <memory>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <sodium/crypto_auth_hmacsha256.h>

namespace serrapasso {

// The vault's cryptography, as Bitwarden clients do it. Keys of type-2 cipher
// strings are 64 bytes: AES-256 key, then HMAC-SHA256 key.

QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView sale, int giri, int lunghezza = 32);

// Salted with the e-mail trimmed and in lower case; the password as typed.
QByteArray masterKey(const QString& masterPassword, const QString& email, int giri);
// One more round, with the master password as salt; standard Base64.
QString masterPasswordHash(QByteArrayView masterKey, const QString& masterPassword);
// HKDF-Expand of the master key into the 64-byte key of the protected user key.
QByteArray _hkdfExpand32(QByteArrayView chiave, QByteArrayView etichetta);
QByteArray stretch(QByteArrayView masterKey);

// A type-2 cipher string ("2.iv|data|mac", as text of ASCII) opened with its
// 64-byte key; a wrong MAC, type or shape is an ErroreVault.
QByteArray dec2(QByteArrayView cifrato, QByteArrayView chiave);
QByteArray dec2(const QString& cifrato, QByteArrayView chiave);
QString enc2(QByteArrayView chiaro, QByteArrayView chiave);
QString enc2(const QString& testo, QByteArrayView chiave);

// Opens many cipher strings under one 64-byte key: the HMAC's keyed state is
// made once, not once per value. Wipes the key when it goes.
class Apritore
{
public:
    explicit Apritore(QByteArrayView chiave);
    ~Apritore();
    Apritore(const Apritore&) = delete;
    Apritore& operator=(const Apritore&) = delete;

    QByteArray apri(QByteArrayView cifrato) const;

private:
    QByteArray m_chiave;
    crypto_auth_hmacsha256_state m_mac;
};

// Equal without telling, by its timing, where the first difference lies.
bool _uguali(QByteArrayView a, QByteArrayView b);
// Strict UTF-8 of a decrypted value.
QString testoDelVault(const QByteArray& bytes);

// An RSA private key, freed with it.
class ChiavePrivataRsa
{
public:
    explicit ChiavePrivataRsa(void* evpPkey);
    ~ChiavePrivataRsa();
    ChiavePrivataRsa(ChiavePrivataRsa&& altra) noexcept;
    ChiavePrivataRsa& operator=(ChiavePrivataRsa&&) = delete;
    ChiavePrivataRsa(const ChiavePrivataRsa&) = delete;
    ChiavePrivataRsa& operator=(const ChiavePrivataRsa&) = delete;

    void* evp() const noexcept { return m_pkey; }

private:
    void* m_pkey;
};

ChiavePrivataRsa chiavePrivataPkcs8(QByteArrayView der);
QByteArray decRsa(const QString& cifrato, const ChiavePrivataRsa& chiave);

// The other side, for the test vault: a new 2048-bit key pair, its PKCS#8 and
// SubjectPublicKeyInfo encodings, and an RSA cipher string of type 4 (OAEP, SHA-1).
ChiavePrivataRsa nuovaChiaveRsa();
QByteArray pkcs8Di(const ChiavePrivataRsa& chiave);
QByteArray pubblicaDi(const ChiavePrivataRsa& chiave);
QString encRsa(QByteArrayView chiaro, QByteArrayView pubblicaDer);

} // namespace serrapasso
