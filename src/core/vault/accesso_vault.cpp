/*
 * Turns the replies of a vault server into credentials, or into an error that says why not.
 * giriDelPrelogin comes first: it settles the PBKDF2 rounds before anything derived from the
 * password is sent. credenzialiDallAccesso then reads the login reply, and credenzialiRinnovate
 * later builds fresh credentials from the old ones. No state is kept here: the caller supplies the
 * time, the master key and the previous credentials.
 */
#include "accesso_vault.h"

#include "cifrario.h"
#include "errore_vault.h"
#include "risposte.h"

#include <algorithm>

namespace serrapasso {

namespace {

QString testoRichiesto(const Json& risposta, const char* chiave)
{
    if (const std::optional<QString> t = _testo(membro(risposta, chiave)))
        return *t;
    throw ErroreVault(QString::fromUtf8("risposta del vault senza «") + QLatin1String(chiave) +
                      QString::fromUtf8("»"));
}

// The second from which a token needs renewing: a minute before the server
// says it ends, and never past a month whatever it says.
qint64 scadenza(const Json& risposta, qint64 adesso)
{
    constexpr qint64 durataMassima = 30 * 86400;
    // With no readable duration an hour is assumed: at second 1000 that gives 1000 + 3600 - 60 =
    // 4540. A negative duration counts as 0, so the token is due at once.
    const qint64 durata =
        std::clamp<qint64>(interoDi(membro(risposta, "expires_in")).value_or(3600), 0, durataMassima);
    return adesso + durata - 60;
}

} // namespace

int giriDelPrelogin(const Json& parametri, const QString& origine)
{
    // Null or 0 goes on as PBKDF2; a value that is not an integer also differs from 0 and is
    // refused.
    if (const Json& kdf = _k(parametri, "kdf"); !kdf.is_null() && interoDi(kdf) != 0)
        throw ErroreVault(QString::fromUtf8("il vault usa Argon2: non ancora gestito da questa app"));
    const qint64 giri = interoDi(_k(parametri, "kdfIterations")).value_or(600000);
    // The upper bound also keeps the final cast to int within range.
    if (giri < 1 || giri > 100'000'000)
        throw ErroreVault(QString::fromUtf8("il vault chiede un numero di giri PBKDF2 non valido"));
    if (giri < giriMinimi)
        throw ErroreVault(
            QString::fromUtf8("il vault %1 chiede solo %2 giri PBKDF2 (il minimo è %3): la password "
                              "non parte, si ricaverebbe troppo facilmente")
                .arg(origine.left(200))
                .arg(giri)
                .arg(giriMinimi));
    return static_cast<int>(giri);
}

Credenziali credenzialiDallAccesso(const Json& risposta, int stato, QByteArrayView chiaveMaster,
                                   qint64 adesso, const std::optional<QString>& ricorda)
{
    if (stato != 200) {
        if (const Json& metodi = _k(risposta, "twoFactorProviders"); metodi.is_array()) {
            QList<int> numeri;
            for (const Json& m : metodi) {
                bool ok = false;
                const int n = testoDi(m).toInt(&ok);
                // An unreadable method becomes -1 instead of dropping out, so the list keeps its
                // length.
                numeri.append(ok ? n : -1);
            }
            throw Serve2FA(numeri);
        }
        throw erroreAccesso(risposta, stato);
    }
    const std::optional<QString> chiaveProtetta = _testo(_k(risposta, "key"));
    if (!chiaveProtetta)
        throw ErroreVault(QString::fromUtf8("risposta del vault senza «key»"));
    // When the reply brings no new remember token, the one passed in is kept.
    const std::optional<QString> ricordaNuovo = _testo(_k(risposta, "twoFactorToken"));
    return Credenziali{
        .accessToken = testoRichiesto(risposta, "access_token"),
        .refreshToken = testoRichiesto(risposta, "refresh_token"),
        .scadenza = scadenza(risposta, adesso),
        .chiave = dec2(*chiaveProtetta, stretch(chiaveMaster)),
        .ricorda = ricordaNuovo ? ricordaNuovo : ricorda,
    };
}

// A renewal must bring an access token, but may omit the refresh token, in which case the old one
// stays. The vault key is carried over without being decrypted again.
Credenziali credenzialiRinnovate(const Json& risposta, const Credenziali& vecchie, qint64 adesso)
{
    return Credenziali{
        .accessToken = testoRichiesto(risposta, "access_token"),
        .refreshToken = _testo(membro(risposta, "refresh_token")).value_or(vecchie.refreshToken),
        .scadenza = scadenza(risposta, adesso),
        .chiave = vecchie.chiave,
        .ricorda = vecchie.ricorda,
    };
}

} // namespace serrapasso
