/*
 * Signs and opens envelopes, seals values to X25519 keys, derives keys from tokens and
 * authenticates devices. Signed messages start with a domain prefix naming their purpose, and
 * opening an envelope rebuilds that message from the received bytes before it parses them. Secrets
 * travel the other path, from JSON text to a sealed box and back. The shared state is the clock
 * and an optional memory of checked signatures, which preverifica can fill ahead of apri and
 * apriTutta.
 */
#include "protocollo.h"

#include "base64url.h"
#include "errore_protocollo.h"
#include "sodio.h"

#include <algorithm>
#include <QStringList>
#include <thread>
#include <vector>

namespace serrapasso {

namespace {

const unsigned char* byte(QByteArrayView b)
{
    return reinterpret_cast<const unsigned char*>(b.data());
}

unsigned long long lunghezza(QByteArrayView b)
{
    return static_cast<unsigned long long>(b.size());
}

QByteArrayView vista(const std::string& s)
{
    return {s.data(), static_cast<qsizetype>(s.size())};
}

// What a signature covers: the domain of its type followed by the bytes.
QByteArray firmato(const QString& tipo, QByteArrayView bytes)
{
    // For tipo "auth" the message begins with "serrapasso/v1/auth" and a newline, so the same
    // bytes signed under another type make a different message.
    QByteArray messaggio = Protocollo::dominio(tipo);
    messaggio.append(bytes);
    return messaggio;
}

// A missing member decodes as empty bytes; a member that is not text is a type error.
QByteArray decodifica(const Json& busta, const char* chiave)
{
    const Json& valore = membro(busta, chiave);
    if (valore.is_null())
        return {};
    return ub64u(vista(valore.get_ref<const std::string&>()));
}

bool verifica(QByteArrayView firma, QByteArrayView messaggio, QByteArrayView pubblica)
{
    // The sizes are tested first because libsodium takes bare pointers and reads 64 and 32 bytes
    // from them whatever the arrays hold.
    return firma.size() == crypto_sign_BYTES && pubblica.size() == crypto_sign_PUBLICKEYBYTES &&
           crypto_sign_verify_detached(byte(firma), byte(messaggio), lunghezza(messaggio), byte(pubblica)) ==
               0;
}

QByteArray pubblica32(const QString& pub)
{
    QByteArray chiave = ub64u(pub);
    // The sealing and conversion calls receive no length, so a shorter key would be read past its
    // end. Ed25519 public keys are 32 bytes too, which lets sigillaPerDispositivo use the same
    // check.
    if (chiave.size() != crypto_box_PUBLICKEYBYTES)
        throw ErroreProtocollo(QStringLiteral("chiave pubblica di lunghezza sbagliata"));
    return chiave;
}

QByteArray derivaSeme(QByteArrayView token, const char* scopo)
{
    QByteArray seme(32, Qt::Uninitialized);
    const QByteArrayView messaggio(scopo);
    // A keyed hash with the token as key and scopo as message: one token yields the same seed each
    // time for one purpose and unrelated seeds for different purposes. Changing a purpose string
    // changes the keys of existing tokens.
    crypto_generichash(reinterpret_cast<unsigned char*>(seme.data()), 32, byte(messaggio),
                       lunghezza(messaggio), byte(token), static_cast<std::size_t>(token.size()));
    return seme;
}

Json oggettoDaJson(QByteArrayView testo)
{
    Json dati = leggiJson(testo);
    if (!dati.is_object())
        throw std::domain_error("il sigillo non contiene un oggetto JSON");
    return dati;
}

} // namespace

Protocollo::Protocollo(std::shared_ptr<const Orologio> orologio)
    : m_orologio(std::move(orologio))
{
    assicuraSodio();
}

QByteArray Protocollo::dominio(const QString& tipo)
{
    return QByteArrayLiteral("serrapasso/v") + QByteArray::number(versione) + '/' + tipo.toUtf8() + '\n';
}

Json Protocollo::busta(const QString& tipo, const Json& dati, const Firmatario& firmatario) const
{
    // Serialised once, and this very string is both signed and encoded. The receiver checks the
    // bytes it decodes, so no canonical JSON form is needed.
    const std::string payload = dati.dump();
    const QByteArray firma = firmatario.firma(firmato(tipo, vista(payload)));
    Json b = Json::object();
    b["v"] = versione;
    b["tipo"] = u8(tipo);
    b["dati"] = u8(b64u(vista(payload)));
    b["chiave"] = u8(firmatario.pub());
    b["firma"] = u8(b64u(firma));
    return b;
}

Json Protocollo::apri(const Json& busta, const std::optional<QString>& tipoAtteso) const
{
    return apriTutta(busta, tipoAtteso).dati;
}

Protocollo::BustaAperta Protocollo::apriTutta(const Json& busta,
                                              const std::optional<QString>& tipoAtteso) const
{
    const Json& v = membro(busta, "v");
    // A missing "v", or a busta that is not an object, arrives here as null and is refused.
    // Numbers compare by value, so 1.0 passes like 1.
    if (!v.is_number() || v != versione)
        throw ErroreProtocollo(QStringLiteral("busta non valida o versione sconosciuta"));

    const Json& tipo = membro(busta, "tipo");
    // Without tipoAtteso a type of any name goes on, and a missing or non-text one fails later,
    // when the name is read.
    if (tipoAtteso && !(tipo.is_string() && qs(tipo.get_ref<const std::string&>()) == *tipoAtteso)) {
        throw ErroreProtocollo(QStringLiteral("tipo atteso ") + *tipoAtteso + QStringLiteral(", arrivato ") +
                               descriviValore(tipo));
    }

    const QByteArray dati = decodifica(busta, "dati");
    const QByteArray chiave = decodifica(busta, "chiave");
    const QByteArray firma = decodifica(busta, "firma");
    // A missing "chiave" or "firma" decoded to empty bytes and ends here.
    if (chiave.size() != crypto_sign_PUBLICKEYBYTES || firma.size() != crypto_sign_BYTES)
        throw ErroreProtocollo(QStringLiteral("chiave o firma di lunghezza sbagliata"));

    const QString nomeTipo = qs(tipo.get<std::string>()); // a tipo that is not text is a type error
    // The prefix comes from the type the envelope declares, so changing "tipo" after signing makes
    // the check fail even though it lies outside "dati".
    if (!_verifica(firma, firmato(nomeTipo, dati), chiave))
        throw ErroreProtocollo(QStringLiteral("firma non valida"));

    // Parsed only after the signature holds, so altered bytes do not reach the parser.
    Json payload = leggiJson(dati);
    if (!payload.is_object())
        throw ErroreProtocollo(QStringLiteral("dati non oggetto"));
    return {std::move(payload), dati, chiave};
}

void Protocollo::preverifica(std::span<const Json* const> buste)
{
    // Set before the workers start, so they only read the pointer. Copies of this Protocollo made
    // earlier do not get the new memory.
    if (!m_memoriaFirme)
        m_memoriaFirme = std::make_shared<MemoriaFirme>();
    // A full batch of 4096 fits in the default memory of 16384 entries, so it does not evict its
    // own results.
    const std::size_t quante = std::min(buste.size(), preverificabili);
    const auto controlla = [&](std::size_t primo, std::size_t passo) {
        // Each worker walks its own stride: with four threads and ten envelopes, worker 1 takes 1,
        // 5 and 9, and no index is visited twice.
        for (std::size_t i = primo; i < quante; i += passo) {
            try {
                const Json& busta = *buste[i];
                const Json& tipo = membro(busta, "tipo");
                if (!tipo.is_string())
                    continue;
                const QByteArray dati = decodifica(busta, "dati");
                const QByteArray chiave = decodifica(busta, "chiave");
                const QByteArray firma = decodifica(busta, "firma");
                // The check opening does, into the memory opening reads.
                (void)_verifica(firma, firmato(qs(tipo.get_ref<const std::string&>()), dati), chiave);
            } catch (const std::exception&) {
                // opening it refuses it, with its own words
            }
        }
    };
    // A few threads for the whole batch: verification is nothing but
    // arithmetic, and the memory takes its own lock.
    const std::size_t fili = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    // Declared after controlla and quante, hence destroyed first: the jthreads join while what
    // they refer to still exists, also when an exception leaves this function.
    std::vector<std::jthread> lavoratori;
    // The second condition avoids idle threads. Two envelopes on four threads start one worker,
    // and the stride stays at four, so indices 0 and 1 are still covered.
    for (std::size_t f = 1; f < fili && f < quante; ++f)
        lavoratori.emplace_back(controlla, f, fili);
    // The calling thread takes the first stride, and the whole batch when fili is 1.
    controlla(0, fili);
}

bool Protocollo::_verifica(QByteArrayView firma, const QByteArray& messaggio, QByteArrayView pubblica) const
{
    if (!m_memoriaFirme)
        return verifica(firma, messaggio, pubblica);
    const QByteArray chiave = MemoriaFirme::chiave(messaggio, pubblica, firma);
    // The condition asks whether an outcome is known, not whether it is good: a remembered false
    // is returned as false. No lock is held during the check below, so threads can verify
    // different signatures at once.
    if (const std::optional<bool> nota = m_memoriaFirme->cerca(chiave))
        return *nota;
    const bool valida = verifica(firma, messaggio, pubblica);
    m_memoriaFirme->metti(chiave, valida);
    return valida;
}

QString Protocollo::sigilla(const Json& dati, const QString& destinatarioPub) const
{
    const QByteArray destinatario = pubblica32(destinatarioPub);
    const std::string testo = dati.dump();
    // The box adds crypto_box_SEALBYTES, 48 bytes, to the text: 100 bytes of JSON become 148.
    QByteArray sigillo(static_cast<qsizetype>(crypto_box_SEALBYTES + testo.size()), Qt::Uninitialized);
    crypto_box_seal(reinterpret_cast<unsigned char*>(sigillo.data()), byte(vista(testo)), testo.size(),
                    byte(destinatario));
    return b64u(sigillo);
}

Json Protocollo::dissigilla(const QString& sigillo, const CoppiaBusta& coppia) const
{
    const QByteArray chiuso = ub64u(sigillo);
    // Must come before the subtraction below, which would give a negative size. A seal of exactly
    // 48 bytes passes and opens to an empty text, which then fails as JSON.
    if (chiuso.size() < static_cast<qsizetype>(crypto_box_SEALBYTES))
        throw ErroreProtocollo(QStringLiteral("sigillo non apribile con questa chiave"));
    QByteArray aperto(chiuso.size() - static_cast<qsizetype>(crypto_box_SEALBYTES), Qt::Uninitialized);
    if (crypto_box_seal_open(reinterpret_cast<unsigned char*>(aperto.data()), byte(chiuso), lunghezza(chiuso),
                             coppia.chiavePubblica().data(), coppia.segreta()) != 0)
        throw ErroreProtocollo(QStringLiteral("sigillo non apribile con questa chiave"));
    Json dati = oggettoDaJson(aperto);
    sodium_memzero(aperto.data(), static_cast<std::size_t>(aperto.size()));
    return dati;
}

CoppiaBusta Protocollo::bustaDispositivo(const Firmatario& dispositivo) const
{
    // This pair has to match the public key that sigillaPerDispositivo computes from the device's
    // pub, or the device can't open what was sealed for it.
    return CoppiaBusta::daSeme(dispositivo.semeProtetto());
}

Json Protocollo::dissigillaPerDispositivo(const QString& sigillo, const Firmatario& dispositivo) const
{
    return dissigilla(sigillo, bustaDispositivo(dispositivo));
}

QString Protocollo::sigillaPerDispositivo(const Json& dati, const QString& dispositivoPub) const
{
    const QByteArray ed = pubblica32(dispositivoPub);
    QByteArray x(crypto_box_PUBLICKEYBYTES, Qt::Uninitialized);
    // Having 32 bytes is not enough: the conversion fails when they are not a valid Ed25519 point.
    if (crypto_sign_ed25519_pk_to_curve25519(reinterpret_cast<unsigned char*>(x.data()), byte(ed)) != 0)
        throw ErroreProtocollo(QStringLiteral("chiave del dispositivo non valida"));
    return sigilla(dati, b64u(x));
}

QByteArray Protocollo::tokenNuovo() const
{
    return byteCasuali(32);
}

std::pair<CoppiaBusta, Firmatario> Protocollo::tokenChiavi(QByteArrayView token) const
{
    // The same length tokenNuovo produces. Both pairs depend on the token alone, so whoever holds
    // it can derive them again.
    if (token.size() != 32)
        throw ErroreProtocollo(QStringLiteral("token di lunghezza sbagliata"));
    QByteArray semeFirma = derivaSeme(token, "serrapasso/token/firma");
    QByteArray semeBusta = derivaSeme(token, "serrapasso/token/busta");
    // The sealing pair goes first and the signer second; tokenPubbliche unpacks them in this
    // order.
    auto chiavi = std::make_pair(CoppiaBusta::daSeme(semeBusta), Firmatario::daSeme(semeFirma));
    sodium_memzero(semeFirma.data(), static_cast<std::size_t>(semeFirma.size()));
    sodium_memzero(semeBusta.data(), static_cast<std::size_t>(semeBusta.size()));
    return chiavi;
}

std::pair<QString, QString> Protocollo::tokenPubbliche(QByteArrayView token) const
{
    const auto [busta, firma] = tokenChiavi(token);
    return {busta.pub(), firma.pub()};
}

QString Protocollo::firmaToken(const Json& busta, const Firmatario& tokenFirma) const
{
    const QString tipo = qs(membro(busta, "tipo").get<std::string>());
    // The "-token" suffix keeps this proof apart from the envelope's own signature over the same
    // "dati": neither verifies in place of the other.
    return b64u(tokenFirma.firma(firmato(tipo + QStringLiteral("-token"), decodifica(busta, "dati"))));
}

void Protocollo::verificaFirmaToken(const Json& busta, const QString& firmaPub, const QString& prova) const
{
    const QString tipo = qs(membro(busta, "tipo").get<std::string>());
    const QByteArray messaggio = firmato(tipo + QStringLiteral("-token"), decodifica(busta, "dati"));
    // Calls verifica directly, so the outcome does not enter the signature memory.
    if (!verifica(ub64u(prova), messaggio, ub64u(firmaPub)))
        throw ErroreProtocollo(QStringLiteral("prova del token non valida"));
}

QString Protocollo::firmaSfida(const Firmatario& dispositivo, const QString& sfida) const
{
    // The prefix is written out and equals dominio("ws") while versione is 1. verificaSfida
    // repeats it, so the two must change together.
    return b64u(dispositivo.firma(QByteArray(QByteArrayLiteral("serrapasso/v1/ws\n") + sfida.toUtf8())));
}

bool Protocollo::verificaSfida(const QString& pub, const QString& sfida, const QString& firma) const
{
    try {
        return verifica(ub64u(firma), QByteArray(QByteArrayLiteral("serrapasso/v1/ws\n") + sfida.toUtf8()),
                        ub64u(pub));
    } catch (const ErroreProtocollo&) {
        return false; // not base64url
    }
}

QString Protocollo::intestazioneAuth(const Firmatario& dispositivo, const QString& percorso) const
{
    // The time is signed and also sent in clear, because the reader needs it to rebuild the
    // message. The header is pub, time and signature joined by dots, which base64url text does not
    // contain.
    const QByteArray t = QByteArray::number(adesso());
    const QByteArray messaggio =
        firmato(QStringLiteral("auth"), QByteArray("GET\n" + percorso.toUtf8() + '\n' + t));
    return dispositivo.pub() + u'.' + QString::fromLatin1(t) + u'.' + b64u(dispositivo.firma(messaggio));
}

Protocollo::Intestazione Protocollo::leggiIntestazioneAuth(const QString& intestazione,
                                                           const QString& percorso) const
{
    const QStringList parti = intestazione.split(u'.');
    bool numero = false;
    // With a number of parts other than three, numero stays false and the next test refuses the
    // header. "+7" and "007" both parse as 7 but are refused because they are not spelled "7".
    const qint64 quando = parti.size() == 3 ? parti[1].toLongLong(&numero) : 0;
    // Only the canonical spelling of t, so that one signature has one spelling.
    if (!numero || QString::number(quando) != parti[1])
        throw ErroreProtocollo(QStringLiteral("intestazione di firma malformata"));
    const QByteArray messaggio =
        firmato(QStringLiteral("auth"), QByteArray("GET\n" + percorso.toUtf8() + '\n' + parti[1].toLatin1()));
    // Stays false when decoding throws, so bad base64url and a bad signature get the same message.
    bool buona = false;
    QByteArray firma;
    QByteArray pub;
    try {
        firma = ub64u(parti[2]);
        pub = ub64u(parti[0]);
        buona = _verifica(firma, messaggio, pub);
    } catch (const ErroreProtocollo&) {
    }
    if (!buona)
        throw ErroreProtocollo(QStringLiteral("firma dell'intestazione non valida"));
    // Encoded again from the decoded bytes, so the result does not depend on how the header
    // spelled them.
    return {b64u(pub), quando, b64u(firma)};
}

QString Protocollo::codiceAbbinamento(const QString& pub) const
{
    static constexpr char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // The hash covers the decoded key, so the code follows its bytes and not its text.
    const QByteArray chiave = ub64u(pub);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, byte(chiave), lunghezza(chiave));

    // The first 40 bits are 8 base32 characters, most significant bits first.
    QString codice;
    unsigned accumulatore = 0;
    int bit = 0;
    for (int i = 0; i < 5; ++i) {
        // At most 4 bits are left over from the previous round, and 8 new ones make 12. Digest
        // bytes 0xff and 0x00 give 31, then 28, then 0, that is "7", "4" and "A", with one bit
        // left for the next byte.
        accumulatore = ((accumulatore << 8) | digest[i]) & 0xfffu; // never more than 12 bits pending
        bit += 8;
        while (bit >= 5) {
            bit -= 5;
            codice.append(QLatin1Char(alfabeto[(accumulatore >> bit) & 0x1f]));
        }
    }
    // Five bytes gave exactly eight characters with no bits left, so the dash splits them into two
    // groups of four.
    codice.insert(4, u'-');
    return codice;
}

} // namespace serrapasso
