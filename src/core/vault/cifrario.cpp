/*
 * Derives keys from the master password, opens and makes the vault's AES and RSA cipher strings,
 * and encodes RSA keys. The path in is masterKey, then stretch, whose 64 bytes open strings
 * through Apritore; an RSA private key opened that way is parsed by chiavePrivataPkcs8 and handed
 * to decRsa. The first half of a 64-byte key is for AES and the second for the HMAC, both when
 * sealing and when opening. OpenSSL does the ciphers and RSA, while libsodium decodes Base64 and
 * checks the MACs on opening.
 */
#include "cifrario.h"

#include "errore_vault.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <QStringDecoder>
#include <sodium.h>
#include <stdexcept>

namespace serrapasso {

namespace {

const unsigned char* byte(QByteArrayView b)
{
    return reinterpret_cast<const unsigned char*>(b.data());
}

std::size_t lunghezza(QByteArrayView b)
{
    return static_cast<std::size_t>(b.size());
}

// OpenSSL 3 looks algorithms up by name on every implicit use; a sync runs
// thousands of decryptions, so each algorithm is fetched once.
EVP_MAC* hmac()
{
    static EVP_MAC* const algoritmo = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return algoritmo;
}

const EVP_CIPHER* aes256cbc()
{
    static EVP_CIPHER* const algoritmo = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return algoritmo;
}

QByteArray hmacSha256(QByteArrayView chiave, QByteArrayView dati)
{
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(hmac()), EVP_MAC_CTX_free);
    char sha256[] = "SHA256";
    // The parameter wants a non-const char pointer, hence the local array; size 0 lets OpenSSL
    // measure the string itself.
    const OSSL_PARAM parametri[] = {OSSL_PARAM_construct_utf8_string("digest", sha256, 0),
                                    OSSL_PARAM_construct_end()};
    QByteArray mac(32, Qt::Uninitialized);
    std::size_t n = 0;
    const bool ok = ctx && EVP_MAC_init(ctx.get(), byte(chiave), lunghezza(chiave), parametri) == 1 &&
                    EVP_MAC_update(ctx.get(), byte(dati), lunghezza(dati)) == 1 &&
                    EVP_MAC_final(ctx.get(), reinterpret_cast<unsigned char*>(mac.data()), &n, 32) == 1 &&
                    n == 32;
    if (!ok)
        throw std::runtime_error("HMAC-SHA256 non riuscito");
    return mac;
}

// Must run before a key is split with first(32) and sliced(32), which require that many bytes to
// be there.
void chiave64(QByteArrayView chiave)
{
    if (chiave.size() != 64)
        throw ErroreVault(QStringLiteral("chiave del vault di lunghezza sbagliata"));
}

// AES-256-CBC with PKCS#7 padding, one way or the other.
QByteArray aes(bool cifra, QByteArrayView chiave, QByteArrayView iv, QByteArrayView dati)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so 16 spare ones are enough: 32 bytes of plaintext become 48.
    QByteArray uscita(dati.size() + 16, Qt::Uninitialized);
    int n = 0;
    int fine = 0;
    auto* out = reinterpret_cast<unsigned char*>(uscita.data());
    // The cipher reads 32 key bytes and 16 IV bytes without knowing the views' sizes, so callers
    // must pass exactly those. On decryption the final step also checks the padding, and a length
    // that is not a multiple of 16 fails there.
    const bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), aes256cbc(), nullptr, byte(chiave), byte(iv), cifra ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), out, &n, byte(dati), static_cast<int>(dati.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), out + n, &fine) == 1;
    if (!ok)
        throw ErroreVault(QStringLiteral("dato del vault non decifrabile"));
    // For 20 bytes of plaintext the update writes 16 and the final step 16 more, so 32 of the 36
    // allocated bytes are kept.
    uscita.truncate(n + fine);
    return uscita;
}

} // namespace

QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView sale, int giri, int lunghezzaUscita)
{
    QByteArray chiave(lunghezzaUscita, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), byte(sale),
                          static_cast<int>(sale.size()), giri, EVP_sha256(), lunghezzaUscita,
                          reinterpret_cast<unsigned char*>(chiave.data())) != 1)
        throw std::runtime_error("PBKDF2 non riuscito");
    return chiave;
}

// The rounds must be the ones the account was set up with: another count gives another key, not an
// error.
QByteArray masterKey(const QString& masterPassword, const QString& email, int giri)
{
    return pbkdf2Sha256(masterPassword.toUtf8(), email.trimmed().toLower().toUtf8(), giri);
}

// Here the master key takes the password's place, so the hash can be shown to a server without
// giving the key away.
QString masterPasswordHash(QByteArrayView chiaveMaster, const QString& masterPassword)
{
    return QString::fromLatin1(pbkdf2Sha256(chiaveMaster, masterPassword.toUtf8(), 1).toBase64());
}

// HKDF-Expand chains HMAC blocks, each ending in a counter byte. The 32 bytes wanted are exactly
// one SHA-256 block, so the first block, with counter 1, is the whole result.
QByteArray _hkdfExpand32(QByteArrayView chiave, QByteArrayView etichetta)
{
    QByteArray info = etichetta.toByteArray();
    info.append('\x01');
    return hmacSha256(chiave, info);
}

// The order matters: "enc" gives the AES half and "mac" the HMAC half, as Apritore and enc2 split
// them.
QByteArray stretch(QByteArrayView chiaveMaster)
{
    return _hkdfExpand32(chiaveMaster, "enc") + _hkdfExpand32(chiaveMaster, "mac");
}

// The loop gathers every difference with OR instead of stopping at the first one. Only unequal
// lengths return early.
bool _uguali(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    unsigned char differenza = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differenza |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differenza == 0;
}

namespace {

// Standard Base64 into a buffer: padded when its length is a multiple of
// four, unpadded otherwise; anything else is a malformed cipher string.
std::size_t base64In(QByteArrayView testo, unsigned char* uscita, std::size_t spazio)
{
    std::size_t n = 0;
    // A 16-byte IV takes 24 characters with padding, a multiple of four, and 22 without it, which
    // picks the unpadded variant.
    const int variante =
        testo.size() % 4 == 0 ? sodium_base64_VARIANT_ORIGINAL : sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    // With no end pointer given, libsodium fails on trailing characters instead of stopping there;
    // it also fails when the result would exceed `spazio`.
    if (sodium_base642bin(uscita, spazio, testo.data(), lunghezza(testo), nullptr, &n, nullptr, variante) !=
        0)
        throw ErroreVault(QStringLiteral("EncString malformata"));
    return n;
}

} // namespace

Apritore::Apritore(QByteArrayView chiave)
    : m_chiave(chiave.toByteArray())
{
    chiave64(chiave);
    crypto_auth_hmacsha256_init(&m_mac, byte(chiave.sliced(32)), 32);
}

Apritore::~Apritore()
{
    // The keyed state is derived from the key, so it is wiped along with it.
    sodium_memzero(&m_mac, sizeof m_mac);
    sodium_memzero(m_chiave.data(), lunghezza(m_chiave));
}

QByteArray Apritore::apri(QByteArrayView cifrato) const
{
    // A sync opens tens of thousands of these: the parts are decoded in
    // place, and the MAC runs over them without joining them first.
    const qsizetype punto = cifrato.indexOf('.');
    const QByteArrayView tipo = punto < 0 ? cifrato : cifrato.first(punto);
    // Without a dot the whole text counts as the type, and is refused here as well.
    if (punto < 0 || tipo != "2")
        throw ErroreVault(QStringLiteral("EncString di tipo ") + QString::fromUtf8(tipo) +
                          QStringLiteral(" non gestito"));
    const QByteArrayView resto = cifrato.sliced(punto + 1);
    const qsizetype primo = resto.indexOf('|');
    const qsizetype secondo = primo < 0 ? -1 : resto.indexOf('|', primo + 1);
    // Exactly two bars are accepted: with fewer a part is missing, and a third one makes the
    // string malformed.
    if (secondo < 0 || resto.indexOf('|', secondo + 1) >= 0)
        throw ErroreVault(QStringLiteral("EncString malformata"));
    const QByteArrayView testoDati = resto.sliced(primo + 1, secondo - primo - 1);
    // Roomier than the 16 and 32 bytes expected; a part that decodes to more than 64 is refused by
    // base64In.
    unsigned char iv[64];
    unsigned char mac[64];
    const std::size_t lungoIv = base64In(resto.first(primo), iv, sizeof iv);
    const std::size_t lungoMac = base64In(resto.sliced(secondo + 1), mac, sizeof mac);
    // An upper bound for both Base64 forms: 22 characters give room for 18 bytes and decode to 16,
    // 24 give room for 21 and decode to at most 18.
    QByteArray dati(testoDati.size() / 4 * 3 + 3, Qt::Uninitialized);
    dati.truncate(static_cast<qsizetype>(
        base64In(testoDati, reinterpret_cast<unsigned char*>(dati.data()), lunghezza(dati))));
    // The MAC first: an altered value never reaches the cipher.
    crypto_auth_hmacsha256_state stato = m_mac;
    unsigned char atteso[crypto_auth_hmacsha256_BYTES];
    // The MAC covers the decoded bytes, IV first and then data, in the order enc2 joins them. It
    // runs on a copy of the keyed state, because finishing a computation uses the state up and the
    // next call needs m_mac intact.
    crypto_auth_hmacsha256_update(&stato, iv, lungoIv);
    crypto_auth_hmacsha256_update(&stato, byte(dati), lunghezza(dati));
    crypto_auth_hmacsha256_final(&stato, atteso);
    sodium_memzero(&stato, sizeof stato);
    // The decoded length is passed along, so a MAC shorter or longer than 32 bytes fails as
    // unequal.
    if (!_uguali(QByteArrayView(atteso, sizeof atteso),
                 QByteArrayView(mac, static_cast<qsizetype>(lungoMac))))
        throw ErroreVault(QStringLiteral("MAC non valido: chiave sbagliata o dato alterato"));
    // The cipher will read 16 bytes from the buffer, and a shorter IV would leave some of them
    // uninitialised.
    if (lungoIv != 16)
        throw ErroreVault(QStringLiteral("EncString malformata"));
    return aes(false, QByteArrayView(m_chiave).first(32), QByteArrayView(iv, 16), dati);
}

QByteArray dec2(QByteArrayView cifrato, QByteArrayView chiave)
{
    return Apritore(chiave).apri(cifrato);
}

QByteArray dec2(const QString& cifrato, QByteArrayView chiave)
{
    // The temporary UTF-8 bytes live until the end of this full expression, so the view on them
    // holds for the whole call.
    return dec2(QByteArrayView(cifrato.toUtf8()), chiave);
}

// A fresh random IV makes two encryptions of the same text differ, so cipher strings can't be
// compared to see whether a value changed. The MAC is taken over the IV and the ciphertext. A
// 20-byte text gives 32 bytes of ciphertext, and so parts of 24, 44 and 44 characters after "2.".
QString enc2(QByteArrayView chiaro, QByteArrayView chiave)
{
    chiave64(chiave);
    QByteArray iv(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1)
        throw std::runtime_error("RAND_bytes non riuscito");
    const QByteArray dati = aes(true, chiave.first(32), iv, chiaro);
    const QByteArray mac = hmacSha256(chiave.sliced(32), QByteArray(iv + dati));
    return QStringLiteral("2.") + QString::fromLatin1(iv.toBase64()) + u'|' +
           QString::fromLatin1(dati.toBase64()) + u'|' + QString::fromLatin1(mac.toBase64());
}

QString enc2(const QString& testo, QByteArrayView chiave)
{
    return enc2(QByteArrayView(testo.toUtf8()), chiave);
}

QString testoDelVault(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in this conversion to QString, so hasError() means something only after it.
    QString testo = utf8(bytes);
    if (utf8.hasError())
        throw ErroreVault(QStringLiteral("dato del vault non in UTF-8"));
    return testo;
}

// Takes ownership of the pointer, which must be an EVP_PKEY: the destructor casts it back and
// frees it. The void pointer keeps OpenSSL's types out of the header.
ChiavePrivataRsa::ChiavePrivataRsa(void* evpPkey)
    : m_pkey(evpPkey)
{}

ChiavePrivataRsa::~ChiavePrivataRsa()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_pkey));
}

// The source is left with null, which EVP_PKEY_free ignores, so the key is freed once.
ChiavePrivataRsa::ChiavePrivataRsa(ChiavePrivataRsa&& altra) noexcept
    : m_pkey(std::exchange(altra.m_pkey, nullptr))
{}

ChiavePrivataRsa chiavePrivataPkcs8(QByteArrayView der)
{
    // d2i moves the pointer it is given past what it reads, hence a separate variable.
    const unsigned char* p = byte(der);
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    EVP_PKEY* chiave = info ? EVP_PKCS82PKEY(info) : nullptr;
    // Freed before the check, so both outcomes release it; the free functions accept null when
    // parsing failed.
    PKCS8_PRIV_KEY_INFO_free(info);
    if (chiave == nullptr || EVP_PKEY_get_base_id(chiave) != EVP_PKEY_RSA) {
        EVP_PKEY_free(chiave);
        throw ErroreVault(QStringLiteral("chiave privata del vault non leggibile"));
    }
    return ChiavePrivataRsa(chiave);
}

QByteArray decRsa(const QString& cifrato, const ChiavePrivataRsa& chiave)
{
    const qsizetype punto = cifrato.indexOf(u'.');
    const QString tipo = punto < 0 ? QString() : cifrato.left(punto);
    // The type picks the OAEP hash: 4 and 6 use SHA-1, 3 and 5 SHA-256. Decryption fails if it is
    // not the one used to encrypt.
    const EVP_MD* md = nullptr;
    if (tipo == QLatin1String("4") || tipo == QLatin1String("6"))
        md = EVP_sha1();
    else if (tipo == QLatin1String("3") || tipo == QLatin1String("5"))
        md = EVP_sha256();
    else
        throw ErroreVault(QStringLiteral("EncString RSA di tipo ") + tipo + QStringLiteral(" non gestito"));

    // One error serves bad Base64, failed setup and failed decryption alike.
    const ErroreVault illeggibile(QStringLiteral("chiave dell'organizzazione non decifrabile"));
    // Takes the text between the dot and the first bar, if there is one. Without the abort option
    // Qt would skip invalid characters and decode the rest.
    const auto blocco = QByteArray::fromBase64Encoding(cifrato.mid(punto + 1).section(u'|', 0, 0).toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!blocco)
        throw illeggibile;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(chiave.evp()), nullptr), EVP_PKEY_CTX_free);
    // The call with a null output only asks for the buffer size. For a 2048-bit key that is 256;
    // the real decryption then sets n to the true length, 64 for a 64-byte key, and the buffer is
    // cut to it.
    std::size_t n = 0;
    const bool pronto = ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md) == 1 &&
                        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) == 1 &&
                        EVP_PKEY_decrypt(ctx.get(), nullptr, &n, byte(*blocco), lunghezza(*blocco)) == 1;
    if (!pronto)
        throw illeggibile;
    QByteArray chiaro(static_cast<qsizetype>(n), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(chiaro.data()), &n, byte(*blocco),
                         lunghezza(*blocco)) != 1)
        throw illeggibile;
    chiaro.truncate(static_cast<qsizetype>(n));
    return chiaro;
}

} // namespace serrapasso

namespace serrapasso {

ChiavePrivataRsa nuovaChiaveRsa()
{
    EVP_PKEY* chiave = EVP_RSA_gen(2048);
    if (chiave == nullptr)
        throw std::runtime_error("generazione della chiave RSA non riuscita");
    return ChiavePrivataRsa(chiave);
}

QByteArray pkcs8Di(const ChiavePrivataRsa& chiave)
{
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        EVP_PKEY2PKCS8(static_cast<EVP_PKEY*>(chiave.evp())), PKCS8_PRIV_KEY_INFO_free);
    // A null pointer makes i2d allocate the buffer, which is then ours to free. It holds the
    // private key, so it is cleared first.
    unsigned char* der = nullptr;
    const int n = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : -1;
    if (n <= 0)
        throw std::runtime_error("codifica PKCS#8 non riuscita");
    QByteArray bytes(reinterpret_cast<const char*>(der), n);
    OPENSSL_clear_free(der, static_cast<std::size_t>(n));
    return bytes;
}

QByteArray pubblicaDi(const ChiavePrivataRsa& chiave)
{
    unsigned char* der = nullptr;
    const int n = i2d_PUBKEY(static_cast<EVP_PKEY*>(chiave.evp()), &der);
    if (n <= 0)
        throw std::runtime_error("codifica della chiave pubblica non riuscita");
    QByteArray bytes(reinterpret_cast<const char*>(der), n);
    // A public key needs no clearing before the free.
    OPENSSL_free(der);
    return bytes;
}

// With a 2048-bit key, OAEP with SHA-1 takes at most 256 - 42 = 214 bytes of plaintext, and longer
// input ends in the exception. The ciphertext is 256 bytes whatever the plaintext's length.
QString encRsa(QByteArrayView chiaro, QByteArrayView pubblicaDer)
{
    const unsigned char* p = byte(pubblicaDer);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chiave(
        d2i_PUBKEY(nullptr, &p, static_cast<long>(pubblicaDer.size())), EVP_PKEY_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        chiave ? EVP_PKEY_CTX_new(chiave.get(), nullptr) : nullptr, EVP_PKEY_CTX_free);
    std::size_t n = 0;
    const bool pronto = ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) == 1 &&
                        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) == 1 &&
                        EVP_PKEY_encrypt(ctx.get(), nullptr, &n, byte(chiaro), lunghezza(chiaro)) == 1;
    // If the setup failed, this buffer may be empty, but the test below then stops before
    // encrypting into it.
    QByteArray cifrato(static_cast<qsizetype>(n), Qt::Uninitialized);
    if (!pronto || EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(cifrato.data()), &n,
                                    byte(chiaro), lunghezza(chiaro)) != 1)
        throw std::runtime_error("cifratura RSA non riuscita");
    cifrato.truncate(static_cast<qsizetype>(n));
    return QStringLiteral("4.") + QString::fromLatin1(cifrato.toBase64());
}

} // namespace serrapasso
