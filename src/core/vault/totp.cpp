/*
 * Computes one-time codes from a stored secret, either bare Base32 or an otpauth URI that may set
 * its own period, digits and algorithm. totpAdesso settles those parameters, checks them, decodes
 * the secret with _base32Decodifica and cuts the digits out of an HMAC over the time counter. The
 * time is passed in, so the same arguments give the same code.
 */
#include "totp.h"

#include "errore_vault.h"

#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>

namespace serrapasso {

QByteArray _base32Decodifica(const QString& testo)
{
    static const QLatin1String alfabeto("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    QByteArray bytes;
    quint32 buffer = 0;
    int bit = 0;
    for (const QChar c : testo.toUpper()) {
        if (c.isSpace() || c == u'=' || c == u'-')
            continue;
        const qsizetype valore = alfabeto.indexOf(c);
        if (valore < 0)
            throw ErroreVault(QStringLiteral("segreto TOTP non valido"));
        // At most 7 bits wait before a character adds 5, hence the 12. "MY" is 12 and 24: the
        // buffer becomes 408 with 10 bits, 408 >> 2 gives the byte 102, and the 2 bits left over
        // are dropped at the end.
        buffer = ((buffer << 5) | static_cast<quint32>(valore)) & 0xfff; // never more than 12 bits wait
        bit += 5;
        if (bit >= 8) {
            bit -= 8;
            bytes.append(static_cast<char>((buffer >> bit) & 0xff));
        }
    }
    return bytes;
}

std::optional<QString> totpAdesso(const std::optional<QString>& segreto, qint64 adesso)
{
    if (!segreto || segreto->isEmpty())
        return std::nullopt;
    auto algoritmo = QCryptographicHash::Sha1;
    qint64 periodo = 30;
    int cifre = 6;
    QString chiave = *segreto;
    if (segreto->startsWith(QLatin1String("otpauth://"))) {
        const QUrlQuery query(QUrl(*segreto).query(QUrl::FullyDecoded));
        chiave = query.queryItemValue(QStringLiteral("secret"), QUrl::FullyDecoded);
        bool ok = false;
        // ok is false when the parameter is missing or not a number, and the default stays. A
        // number out of range does get through and is caught by the checks below.
        if (const qint64 p = query.queryItemValue(QStringLiteral("period")).toLongLong(&ok); ok)
            periodo = p;
        if (const int d = query.queryItemValue(QStringLiteral("digits")).toInt(&ok); ok)
            cifre = d;
        const QString nome = query.queryItemValue(QStringLiteral("algorithm")).toUpper();
        if (nome == QLatin1String("SHA256"))
            algoritmo = QCryptographicHash::Sha256;
        else if (nome == QLatin1String("SHA512"))
            algoritmo = QCryptographicHash::Sha512;
    }
    // Must come before the division by periodo. The limit on digits likewise keeps modulo at 10^8
    // or less, well within 32 bits.
    if (periodo < 1)
        throw ErroreVault(
            QStringLiteral("segreto TOTP non valido: il periodo deve essere di almeno un secondo"));
    if (cifre < 1 || cifre > 8)
        throw ErroreVault(QStringLiteral("segreto TOTP non valido: le cifre vanno da 1 a 8"));

    // The number of whole periods so far, written big-endian: second 59 with period 30 gives 1, so
    // the message is seven zero bytes and then 1.
    const quint64 contatore = static_cast<quint64>(adesso / periodo);
    QByteArray messaggio(8, '\0');
    for (int i = 0; i < 8; ++i)
        messaggio[7 - i] = static_cast<char>((contatore >> (8 * i)) & 0xff);
    const QByteArray mac = QMessageAuthenticationCode::hash(messaggio, _base32Decodifica(chiave), algoritmo);
    // The low four bits of the last byte choose where to read, 0 to 15. The read ends at byte 18
    // at the latest, inside even the 20 bytes of SHA-1. Masking the first byte with 0x7f leaves a
    // 31-bit number.
    const int scarto = static_cast<unsigned char>(mac.back()) & 0x0f;
    auto b = [&](int i) { return static_cast<quint32>(static_cast<unsigned char>(mac[scarto + i])); };
    const quint32 valore = ((b(0) & 0x7f) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    quint32 modulo = 1;
    for (int i = 0; i < cifre; ++i)
        modulo *= 10;
    // Leading zeros belong to the code: 5000042 with 6 digits leaves 42, shown as "000042".
    return QString::number(valore % modulo).rightJustified(cifre, u'0');
}

} // namespace serrapasso
