// The identity endpoints of the test vault: key-derivation parameters,
// password and refresh grants, second factor and e-mailed codes. Refusals
// are shaped like those of the servers Bitwarden clients talk to.

#include "core/vault/cifrario.h"
#include "core/vault/totp.h"
#include "server_vault.h"

#include <openssl/rand.h>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace serrapasso {

namespace {

// The argument counts random bytes, not characters: 32 bytes give 43 characters and 16 give 22,
// since the padding is dropped. The URL alphabet has no plus, slash or equals sign, so the text
// passes through form fields unchanged.
QString casuale(int byte)
{
    QByteArray b(byte, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), byte);
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The text appears twice because clients may read either the OAuth field or the message inside
// ErrorModel.
Json rifiuto(const char* descrizione)
{
    return Json{{"error", "invalid_grant"},
                {"error_description", descrizione},
                {"ErrorModel", {{"Message", descrizione}, {"Object", "error"}}}};
}

// A missing field reads as an empty string, the same as one sent empty. Percent escapes are
// decoded, but QUrlQuery leaves a plus sign as it is and does not turn it into a space.
QString valore(const QUrlQuery& modulo, const char* chiave)
{
    return modulo.queryItemValue(QLatin1String(chiave), QUrl::FullyDecoded);
}

// A JWT whose payload clients read for the account's identity; we never
// verify it ourselves: tokens are looked up in the archive.
QString jwt(const QVariantMap& utente, qint64 scade)
{
    const Json testa = {{"alg", "HS256"}, {"typ", "JWT"}};
    const Json dati = {{"sub", u8(utente.value(QStringLiteral("id")).toString())},
                       {"email", u8(utente.value(QStringLiteral("email")).toString())},
                       {"name", u8(utente.value(QStringLiteral("nome")).toString())},
                       {"email_verified", true},
                       {"premium", true},
                       {"client_id", "desktop"},
                       {"jti", u8(casuale(16))},
                       {"exp", scade}};
    // JWT parts use the URL alphabet without padding, which keeps the dots free to act as
    // separators.
    auto parte = [](const Json& j) {
        return QString::fromLatin1(QByteArray::fromStdString(j.dump()).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    // The last part is random, like jti, so two logins in the same second give different texts.
    // The token is a primary key in the archive, where an equal one would make the insert fail.
    return parte(testa) + u'.' + parte(dati) + u'.' + casuale(32);
}

} // namespace

RispostaHttp ServerVault::prelogin(const Json& corpo, bool formaNuova)
{
    // Trimmed and lowered as in utenteConHash, so both steps of a login look for the same row: "
    // ABC " becomes "abc".
    const QString email = testoDi(membro(corpo, "email")).trimmed().toLower();
    const auto utente = m_archivio.riga(QStringLiteral("SELECT giri FROM utenti WHERE email = ?"), {email});
    // An unknown address gets the defaults: the answer does not tell who has an account.
    const qint64 giri = utente ? utente->value(QStringLiteral("giri")).toLongLong() : 600000;
    // Both shapes report the same iterations. The newer one adds the salt, which is the normalized
    // address and not the text the client typed.
    if (formaNuova)
        return json(Json{{"kdfSettings", {{"kdfType", 0}, {"iterations", giri}}}, {"salt", u8(email)}});
    return json(
        Json{{"kdf", 0}, {"kdfIterations", giri}, {"kdfMemory", nullptr}, {"kdfParallelism", nullptr}});
}

// The client sends a hash of the password, not the password. It is hashed again with the account's
// own salt and 1000 rounds, so whatever fills utenti.hash must use the same steps. An unknown
// address and a wrong hash both give nullopt, and callers answer them alike.
std::optional<QVariantMap> ServerVault::utenteConHash(const QString& email, const QString& hash)
{
    auto utente =
        m_archivio.riga(QStringLiteral("SELECT * FROM utenti WHERE email = ?"), {email.trimmed().toLower()});
    if (!utente)
        return std::nullopt;
    const QByteArray atteso = utente->value(QStringLiteral("hash")).toByteArray();
    const QByteArray dato =
        pbkdf2Sha256(hash.toLatin1(), utente->value(QStringLiteral("sale")).toByteArray(), 1000);
    if (!_uguali(atteso, dato))
        return std::nullopt;
    return utente;
}

RispostaHttp ServerVault::token(const QUrlQuery& modulo)
{
    const QString tipo = valore(modulo, "grant_type");
    if (tipo == QLatin1String("password"))
        return accessoConPassword(modulo);
    if (tipo == QLatin1String("refresh_token"))
        return rinnovo(modulo);
    return json(Json{{"error", "unsupported_grant_type"}}, 400);
}

RispostaHttp ServerVault::accessoConPassword(const QUrlQuery& modulo)
{
    const auto utente = utenteConHash(valore(modulo, "username"), valore(modulo, "password"));
    if (!utente)
        return json(rifiuto("Username or password is incorrect. Try again"), 400);
    // Set by secondoFattore when a code is accepted and the client asked to be remembered. Tokens
    // are issued last, once both the password and the second factor have passed.
    bool ricordare = false;
    if (std::optional<RispostaHttp> fermo = secondoFattore(*utente, modulo, ricordare))
        return *fermo;
    return rilasciaToken(*utente, ricordare);
}

// nullopt means the login may go on; a response means it stops with that answer. Provider "0" is
// TOTP, "1" is a mailed code and "5" is a token from an earlier login that asked to be remembered.
std::optional<RispostaHttp> ServerVault::secondoFattore(const QVariantMap& utente, const QUrlQuery& modulo,
                                                        bool& ricordare)
{
    const QString id = utente.value(QStringLiteral("id")).toString();
    const QString segreto = utente.value(QStringLiteral("totp")).toString();
    const bool perMail = utente.value(QStringLiteral("mail2fa")).toInt() == 1;
    Json fornitori = Json::array();
    Json fornitori2 = Json::object();
    // The array lists the provider ids and the object gives details under the same ids, so each
    // factor goes into both.
    if (!segreto.isEmpty()) {
        fornitori.push_back("0");
        fornitori2["0"] = nullptr;
    }
    if (perMail) {
        fornitori.push_back("1");
        fornitori2["1"] = {{"Email", u8(utente.value(QStringLiteral("email")).toString())}};
    }
    if (fornitori.empty())
        return std::nullopt;

    const QString codice = valore(modulo, "twoFactorToken").trimmed();
    const QString fornitore = valore(modulo, "twoFactorProvider");
    const Json serve = {{"error", "invalid_grant"},
                        {"error_description", "Two factor required."},
                        {"TwoFactorProviders", fornitori},
                        {"TwoFactorProviders2", fornitori2},
                        {"MasterPasswordPolicy", {{"Object", "masterPasswordPolicy"}}}};
    // The normal first round: the client does not yet know that a factor is needed, reads the list
    // from this refusal and sends the login again with a code.
    if (codice.isEmpty())
        return json(serve, 400);

    // The token must be of type 'ricorda' and belong to this account. When it does not match, the
    // answer is the list of factors, so the client can fall back to asking for a code. ricordare
    // stays false, so no second token is made.
    if (fornitore == QLatin1String("5")) {
        if (m_archivio.riga(
                QStringLiteral("SELECT 1 FROM token WHERE token = ? AND utente = ? AND tipo = 'ricorda'"),
                {codice, id}))
            return std::nullopt;
        return json(serve, 400);
    }
    if (fornitore == QLatin1String("0") && !segreto.isEmpty()) {
        const qint64 t = adesso();
        // With t = 1000 the times tried are 970, 1000 and 1030, which fall in 30-second steps 32,
        // 33 and 34.
        for (const qint64 passo : {t - 30, t, t + 30}) { // one step of drift either way
            if (totpAdesso(segreto, passo) == codice) {
                ricordare = valore(modulo, "twoFactorRemember") == QLatin1String("1");
                return std::nullopt;
            }
        }
        return json(rifiuto("Invalid TOTP code"), 400);
    }
    if (fornitore == QLatin1String("1") && perMail) {
        const auto atteso =
            m_archivio.riga(QStringLiteral("SELECT * FROM codici_mail WHERE utente = ?"), {id});
        if (!atteso)
            return json(rifiuto("No token available. Request a new one."), 400);
        // The last second is already too late: a code stored at 1000 expires at 1600, passes at
        // 1599 and is refused at 1600. It is deleted then, so another try is told to request a new
        // one.
        if (atteso->value(QStringLiteral("scade")).toLongLong() <= adesso()) {
            m_archivio.esegui(QStringLiteral("DELETE FROM codici_mail WHERE utente = ?"), {id});
            return json(rifiuto("Token has expired"), 400);
        }
        // errori holds the failures before this one: the first wrong code takes it from 0 to 1 and
        // the second to 2. On the third, 2 + 1 reaches the limit and the row goes.
        if (!_uguali(atteso->value(QStringLiteral("codice")).toString().toLatin1(), codice.toLatin1())) {
            // Three wrong codes and the code is gone.
            if (atteso->value(QStringLiteral("errori")).toInt() + 1 >= 3)
                m_archivio.esegui(QStringLiteral("DELETE FROM codici_mail WHERE utente = ?"), {id});
            else
                m_archivio.esegui(
                    QStringLiteral("UPDATE codici_mail SET errori = errori + 1 WHERE utente = ?"), {id});
            return json(rifiuto("Token is invalid"), 400);
        }
        // A code works once: it is removed before the tokens are issued, so sending it again finds
        // nothing.
        m_archivio.esegui(QStringLiteral("DELETE FROM codici_mail WHERE utente = ?"), {id});
        ricordare = valore(modulo, "twoFactorRemember") == QLatin1String("1");
        return std::nullopt;
    }
    // Reached for an unknown provider, or for one this account has not enabled.
    return json(serve, 400);
}

// Without scade the column is NULL, meaning no expiry. The text of tipo matters, because lookups
// match on it: a token made for one use is not found by a query for another.
QString ServerVault::nuovoToken(const QString& utente, const QString& tipo, std::optional<qint64> scade)
{
    const QString t = casuale(32);
    m_archivio.esegui(QStringLiteral("INSERT INTO token (token, utente, tipo, scade) VALUES (?, ?, ?, ?)"),
                      {t, utente, tipo, scade ? QVariant(*scade) : QVariant()});
    return t;
}

RispostaHttp ServerVault::rilasciaToken(const QVariantMap& utente, bool ricordare)
{
    const QString id = utente.value(QStringLiteral("id")).toString();
    // One instant serves both the JWT's exp and the archive row, so the client and the server
    // agree on the end. expires_in carries the duration instead: with 3600 at time 1000, exp is
    // 4600.
    const qint64 scade = adesso() + m_opzioni.durataToken;
    const QString accesso = jwt(utente, scade);
    m_archivio.esegui(
        QStringLiteral("INSERT INTO token (token, utente, tipo, scade) VALUES (?, ?, 'accesso', ?)"),
        {accesso, id, scade});
    // These values appear twice in the reply, in the flat members and in the nested ones, for
    // clients that read either. Reading them once keeps the two equal.
    const std::string chiave = u8(utente.value(QStringLiteral("chiave")).toString());
    const std::string privata = u8(utente.value(QStringLiteral("privata")).toString());
    const qint64 giri = utente.value(QStringLiteral("giri")).toLongLong();
    Json risposta = {
        {"access_token", u8(accesso)},
        {"expires_in", m_opzioni.durataToken},
        {"token_type", "Bearer"},
        {"refresh_token", u8(nuovoToken(id, QStringLiteral("rinnovo"), std::nullopt))},
        {"scope", "api offline_access"},
        {"Key", chiave},
        {"PrivateKey", privata},
        {"Kdf", 0},
        {"KdfIterations", giri},
        {"KdfMemory", nullptr},
        {"KdfParallelism", nullptr},
        {"ResetMasterPassword", false},
        {"ForcePasswordReset", false},
        {"AccountKeys",
         {{"publicKeyEncryptionKeyPair",
           {{"wrappedPrivateKey", privata},
            {"publicKey", u8(utente.value(QStringLiteral("pubblica")).toString())}}},
          {"Object", "privateKeys"}}},
        {"UserDecryptionOptions",
         {{"HasMasterPassword", true},
          {"MasterPasswordUnlock",
           {{"Kdf", {{"KdfType", 0}, {"Iterations", giri}}},
            {"MasterKeyEncryptedUserKey", chiave},
            {"Salt", u8(utente.value(QStringLiteral("email")).toString())}}},
          {"Object", "userDecryptionOptions"}}},
    };
    // Present when the person asked to be remembered; the client sends it back later as provider
    // "5".
    if (ricordare)
        risposta["TwoFactorToken"] = u8(nuovoToken(id, QStringLiteral("ricorda"), std::nullopt));
    return json(risposta);
}

RispostaHttp ServerVault::rinnovo(const QUrlQuery& modulo)
{
    // The type is part of the search, so an access token sent here is refused.
    const auto riga =
        m_archivio.riga(QStringLiteral("SELECT utente FROM token WHERE token = ? AND tipo = 'rinnovo'"),
                        {valore(modulo, "refresh_token")});
    if (!riga)
        return json(Json{{"error", "invalid_grant"}}, 400);
    const auto utente = m_archivio.riga(QStringLiteral("SELECT * FROM utenti WHERE id = ?"),
                                        {riga->value(QStringLiteral("utente"))});
    const qint64 scade = adesso() + m_opzioni.durataToken;
    const QString accesso = jwt(*utente, scade);
    m_archivio.esegui(
        QStringLiteral("INSERT INTO token (token, utente, tipo, scade) VALUES (?, ?, 'accesso', ?)"),
        {accesso, utente->value(QStringLiteral("id")), scade});
    // The same refresh token goes back and its row stays, so it can be used again. Each call adds
    // a new access token beside the earlier ones.
    return json(Json{{"access_token", u8(accesso)},
                     {"expires_in", m_opzioni.durataToken},
                     {"token_type", "Bearer"},
                     {"refresh_token", u8(valore(modulo, "refresh_token"))},
                     {"scope", "api offline_access"}});
}

RispostaHttp ServerVault::mandaCodice(const Json& corpo)
{
    // The code is requested in the middle of a login, before there is a token, so the password
    // hash is checked again.
    const auto utente =
        utenteConHash(testoDi(membro(corpo, "email")), testoDi(membro(corpo, "masterPasswordHash")));
    if (!utente)
        return json(Json{{"message", "Username or password is incorrect. Try again."}}, 400);
    if (utente->value(QStringLiteral("mail2fa")).toInt() != 1)
        return json(Json{{"message", "Email two-step login is not enabled for this account."}}, 400);
    // Drawn from 0 to 999999 and padded to six digits: 42 becomes "000042". The code is compared
    // as text, so the zeros count.
    const QString codice =
        QString::number(QRandomGenerator::system()->bounded(1000000)).rightJustified(6, u'0');
    const QString id = utente->value(QStringLiteral("id")).toString();
    // The table is keyed by user, so a new request replaces the previous code, restarts its 600
    // seconds and sets the wrong attempts back to 0.
    m_archivio.esegui(QStringLiteral("INSERT OR REPLACE INTO codici_mail (utente, codice, scade, errori)"
                                     " VALUES (?, ?, ?, 0)"),
                      {id, codice, adesso() + 600});
    if (!m_opzioni.cartellaCodici.isEmpty()) {
        // The "mailbox" of a test: one file per address, holding the last code.
        QDir().mkpath(m_opzioni.cartellaCodici);
        // The address becomes a file name: nothing in it may climb out of the folder.
        QString nome = utente->value(QStringLiteral("email")).toString();
        // A slash becomes an underscore, so "a/b" turns into "a_b" and stays in one folder.
        // isLetterOrNumber also accepts letters outside ASCII, which the 0x7f test replaces as
        // well.
        for (QChar& c : nome) {
            if (!(c.isLetterOrNumber() || c == u'@' || c == u'.' || c == u'-' || c == u'_') ||
                c.unicode() > 0x7f)
                c = u'_';
        }
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a test waiting
        // for the code does not read half of it. Without the commit the text would be discarded.
        QSaveFile file(m_opzioni.cartellaCodici + u'/' + nome + QStringLiteral(".txt"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(codice.toLatin1() + '\n');
            file.commit();
        }
    }
    return RispostaHttp::vuota(200);
}

} // namespace serrapasso
