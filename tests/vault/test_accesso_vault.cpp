// What the identity endpoints answer, read as a lying server may write it.

#include "core/vault/accesso_vault.h"
#include "core/vault/cifrario.h"
#include "core/vault/errore_vault.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>

using namespace serrapasso;

namespace {

// A fixed current time, so that the expected expiries are exact sums.
constexpr qint64 adesso = 1'800'000'000;

} // namespace

// A server that asks for few PBKDF2 rounds would get a master-password hash
// cheap to break: below Bitwarden's own floor nothing is derived.
TEST(AccessoVault, IGiriPbkdf2HannoUnMinimo)
{
    // Passed along so that a refusal over the rounds can name the server that asked for them.
    const QString origine = QStringLiteral("https://vault.esempio.it");
    struct Caso
    {
        Json prelogin;
        std::optional<int> giri; // none: refused
    };
    // The floor is 5000 and counts as accepted; 4999 is the nearest refusal.
    const Caso casi[] = {
        {Json{{"kdf", 0}, {"kdfIterations", 600000}}, 600000},
        {Json{{"kdf", 0}, {"kdfIterations", 5000}}, 5000},
        {Json{{"kdf", 0}, {"kdfIterations", 4999}}, std::nullopt},
        {Json{{"kdf", 0}, {"kdfIterations", 1}}, std::nullopt},
        {Json{{"kdf", 1}, {"kdfIterations", 3}}, std::nullopt}, // Argon2id
    };
    for (const Caso& c : casi) {
        if (c.giri) {
            EXPECT_EQ(giriDelPrelogin(c.prelogin, origine), *c.giri) << c.prelogin.dump();
            continue;
        }
        // Caught by hand, not with EXPECT_THROW, because the message is examined too.
        try {
            giriDelPrelogin(c.prelogin, origine);
            ADD_FAILURE() << "accettato: " << c.prelogin.dump();
        } catch (const ErroreVault& e) {
            // Only the PBKDF2 refusals must name the server; for the other kdf it is enough that
            // the call throws.
            if (c.prelogin["kdf"] == 0) {
                EXPECT_TRUE(e.messaggio().contains(origine)) << e.messaggio().toStdString();
            }
        }
    }
}

// A token's lifetime comes from the server: whatever it says, the renewal
// second stays a sane time, never an overflow.
TEST(AccessoVault, LaDurataDelTokenHaUnLimite)
{
    struct Caso
    {
        const char* nome;
        Json durata;
        qint64 scadenza;
    };
    // The expected second is now, plus the lifetime, less a minute of margin. A missing lifetime
    // or one sent as text counts as 3600, a huge one is cut to 30 days, and a negative one counts
    // as zero, so the token is due at once.
    const Caso casi[] = {
        {"missing", Json(), adesso + 3600 - 60},
        {"an hour", 3600, adesso + 3600 - 60},
        {"the largest integer", std::numeric_limits<qint64>::max(), adesso + 30 * 86400 - 60},
        {"the smallest integer", std::numeric_limits<qint64>::min(), adesso - 60},
        {"a text", "3600", adesso + 3600 - 60},
    };
    const Credenziali vecchie{.accessToken = QStringLiteral("vecchio"),
                              .refreshToken = QStringLiteral("rinnovo"),
                              .scadenza = 0,
                              .chiave = QByteArray(64, 'k'),
                              .ricorda = std::nullopt};
    for (const Caso& c : casi) {
        Json risposta{{"access_token", "nuovo"}};
        // A null case leaves the field out of the answer altogether.
        if (!c.durata.is_null())
            risposta["expires_in"] = c.durata;
        const Credenziali nuove = credenzialiRinnovate(risposta, vecchie, adesso);
        EXPECT_EQ(nuove.scadenza, c.scadenza) << c.nome;
        // The answer carries no refresh token, so the old one must be kept or no later renewal
        // could be made.
        EXPECT_EQ(nuove.refreshToken, vecchie.refreshToken) << c.nome;
    }
}

TEST(AccessoVault, LaChiaveDellUtenteEIRifiuti)
{
    const QByteArray master(32, 'm');
    const QByteArray utente(64, 'u');
    // The user key travels encrypted under the stretched master key, so the right master gives
    // back the 64 bytes of utente.
    const Json buona{{"access_token", "a"},
                     {"refresh_token", "r"},
                     {"expires_in", 3600},
                     {"Key", u8(enc2(QByteArrayView(utente), stretch(master)))}};
    EXPECT_EQ(credenzialiDallAccesso(buona, 200, master, adesso, std::nullopt).chiave, utente);

    Json senzaToken = buona;
    senzaToken.erase("access_token");
    EXPECT_THROW(credenzialiDallAccesso(senzaToken, 200, master, adesso, std::nullopt), ErroreVault);
    // The wrong key has the right length, so it is refused for its content, not its size.
    EXPECT_THROW(credenzialiDallAccesso(buona, 200, QByteArray(32, 'x'), adesso, std::nullopt), ErroreVault)
        << "a key that the master key does not open";
    try {
        // A 400 that lists providers asks for a second factor. "1" becomes 1, and "x", which is no
        // number, becomes -1 instead of failing the whole list.
        credenzialiDallAccesso(Json{{"TwoFactorProviders", {"1", "x"}}}, 400, master, adesso, std::nullopt);
        ADD_FAILURE() << "no second factor asked";
    } catch (const Serve2FA& e) {
        EXPECT_EQ(e.metodi(), (QList<int>{1, -1}));
    }
}
