#include "base64url.h"

#include "errore_protocollo.h"
#include "sodio.h"

namespace serrapasso {

QString b64u(QByteArrayView bytes)
{
    const auto n = static_cast<std::size_t>(bytes.size());
    QByteArray testo(
        static_cast<qsizetype>(sodium_base64_encoded_len(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING)),
        Qt::Uninitialized);
    sodium_bin2base64(testo.data(), static_cast<std::size_t>(testo.size()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), n,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    testo.chop(1); // the terminating NUL
    return QString::fromLatin1(testo);
}

QByteArray ub64u(QByteArrayView ascii)
{
    QByteArray testo = ascii.toByteArray();
    while (testo.size() % 4 != 0)
        testo.append('=');
    QByteArray bytes(testo.size() / 4 * 3, Qt::Uninitialized);
    std::size_t n = 0;
    const char* fine = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()),
                          static_cast<std::size_t>(bytes.size()), testo.constData(),
                          static_cast<std::size_t>(testo.size()), nullptr, &n, &fine,
                          sodium_base64_VARIANT_URLSAFE) != 0 ||
        fine != testo.constData() + testo.size())
        throw ErroreProtocollo(QStringLiteral("base64url non valido"));
    bytes.truncate(static_cast<qsizetype>(n));
    return bytes;
}

QByteArray ub64u(const QString& testo)
{
    for (const QChar c : testo) {
        if (c.unicode() > 0x7f)
            throw ErroreProtocollo(QStringLiteral("base64url non valido"));
    }
    return ub64u(QByteArrayView(testo.toLatin1()));
}

} // namespace serrapasso
