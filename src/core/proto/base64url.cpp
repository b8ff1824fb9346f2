#include "base64url.h"

#include "errore_protocollo.h"
#include "sodio.h"

#include <array>
#include <cstdint>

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

namespace {

// The value of each base64url character, 64 for any other byte.
constexpr std::array<unsigned char, 256> valori = [] {
    std::array<unsigned char, 256> t{};
    t.fill(64);
    const char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (unsigned char i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alfabeto[i])] = i;
    return t;
}();

[[noreturn]] void nonValido()
{
    throw ErroreProtocollo(QStringLiteral("base64url non valido"));
}

} // namespace

QByteArray ub64u(QByteArrayView ascii)
{
    // Every envelope is three of these, so this is a table, not libsodium's
    // constant-time decoder (the text is public). It accepts exactly what
    // padding the text to a multiple of four and decoding it strictly would:
    // the "=" it carries must be a prefix of the padding its length needs,
    // and the bits left over in the last character must be zero.
    qsizetype n = ascii.size();
    while (n > 0 && ascii[n - 1] == '=')
        --n;
    const qsizetype resto = n % 4;
    const qsizetype uguali = ascii.size() - n;
    const qsizetype servono = resto == 2 ? 2 : resto == 3 ? 1 : 0;
    if (resto == 1 || uguali > servono)
        nonValido();
    QByteArray bytes(n / 4 * 3 + (resto == 0 ? 0 : resto - 1), Qt::Uninitialized);
    auto* fuori = reinterpret_cast<unsigned char*>(bytes.data());
    const auto* dentro = reinterpret_cast<const unsigned char*>(ascii.data());
    std::uint32_t accumulo = 0;
    int bit = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char v = valori[dentro[i]];
        if (v == 64)
            nonValido();
        accumulo = (accumulo << 6) | v;
        bit += 6;
        if (bit >= 8) {
            bit -= 8;
            *fuori++ = static_cast<unsigned char>(accumulo >> bit);
        }
    }
    if ((accumulo & ((1u << bit) - 1u)) != 0)
        nonValido();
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
