/*
 * Checks one-time codes against the published RFC 6238 vectors, then the handling of otpauth
 * parameters and of the base32 secret. Time is passed in as seconds, so no result depends on the
 * clock. Absent secrets give no code, whereas malformed secrets and out-of-range parameters throw.
 */
#include "core/vault/errore_vault.h"
#include "core/vault/totp.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>

using namespace serrapasso;

namespace {

// The RFC uses a longer seed for each hash: 20, 32 and 64 bytes. For SHA-1, 32 base32 characters
// of 5 bits make the 160 bits needed.
const QString sha1 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString sha256 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====");
const QString sha512 = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGN"
                                      "BVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNA=");

// The vectors have eight digits, so digits=8 must be explicit; the default is six.
QString uri(const QString& segreto, const char* algoritmo)
{
    return QStringLiteral("otpauth://totp/prova?secret=%1&digits=8&algorithm=%2")
        .arg(segreto, QLatin1String(algoritmo));
}

TEST(Totp, VettoriRfc6238)
{
    struct Caso
    {
        qint64 t;
        const char* codiceSha1;
        const char* codiceSha256;
        const char* codiceSha512;
    };
    // The last time exceeds 32 bits, so it also catches a truncated time or step counter.
    const std::vector<Caso> casi{
        {59, "94287082", "46119246", "90693936"},          {1111111109, "07081804", "68084774", "25091201"},
        {1234567890, "89005924", "91819424", "93441116"},  {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    for (const Caso& c : casi) {
        EXPECT_EQ(totpAdesso(uri(sha1, "SHA1"), c.t), QLatin1String(c.codiceSha1)) << c.t;
        EXPECT_EQ(totpAdesso(uri(sha256, "sha256"), c.t), QLatin1String(c.codiceSha256)) << c.t;
        EXPECT_EQ(totpAdesso(uri(sha512, "SHA512"), c.t), QLatin1String(c.codiceSha512)) << c.t;
    }
    // A bare secret: SHA-1, 30 seconds, 6 digits; leading zeros kept.
    EXPECT_EQ(totpAdesso(sha1, 1111111109), QStringLiteral("081804"));
}

TEST(Totp, ParametriDellUri)
{
    // With period=60, times 60 and 119 both fall in step 1; with the default 30 they would be
    // steps 2 and 3.
    const QString base =
        QStringLiteral("otpauth://totp/x?secret=") + sha256 + QStringLiteral("&algorithm=sha256");
    // 60-second steps: the same code across a 30-second boundary.
    EXPECT_EQ(totpAdesso(base + QStringLiteral("&digits=8&period=60"), 60),
              totpAdesso(base + QStringLiteral("&digits=8&period=60"), 119));
    // A number that does not parse falls back to the default of six digits instead of throwing.
    EXPECT_EQ(totpAdesso(base + QStringLiteral("&digits=otto"), 59)->size(), 6);
    EXPECT_EQ(totpAdesso(std::nullopt, 59), std::nullopt);
    EXPECT_EQ(totpAdesso(QString(), 59), std::nullopt);
}

TEST(Totp, ParametriSenzaCodiceDefinitoRifiutati)
{
    // A zero period would mean dividing by zero. For digits, 8 is accepted above and 9 refused
    // here.
    for (const char* coda : {"&period=0", "&period=-30", "&digits=0", "&digits=9", "&digits=-1"}) {
        const QString u = QStringLiteral("otpauth://totp/x?secret=") + sha1 + QLatin1String(coda);
        EXPECT_THROW(totpAdesso(u, 59), ErroreVault) << coda;
    }
}

TEST(Base32, TolleranteMaRigoroso)
{
    // Case, spaces, dashes and padding make no difference to the decoded bytes.
    EXPECT_EQ(_base32Decodifica(QStringLiteral("gezd gnbv-gy3t qojq====")),
              _base32Decodifica(QStringLiteral("GEZDGNBVGY3TQOJQ")));
    EXPECT_EQ(_base32Decodifica(QStringLiteral("GEZDGNBVGY3TQOJQ")), QByteArray("1234567890"));
    // 0, 1, 8 and 9 are outside the base32 alphabet and are refused, not read as similar letters.
    for (const char* cattivo : {"GEZ0", "GEZ1", "AB8C", "AB9C", "AB*C"}) {
        try {
            _base32Decodifica(QLatin1String(cattivo));
            // Reached when nothing was thrown; unlike FAIL, it lets the loop go on to the
            // remaining inputs.
            ADD_FAILURE() << cattivo;
        } catch (const ErroreVault& e) {
            EXPECT_EQ(e.messaggio(), QStringLiteral("segreto TOTP non valido"));
        }
    }
}

} // namespace
