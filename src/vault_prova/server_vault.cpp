/*
 * Receives each request, finds its handler and reports the outcome. rispondi is the entry point;
 * it leaves the choice to instrada, then logs and signals the status. instrada handles the login
 * routes first, then requires an access token, and passes the user id found in the archive to the
 * data handlers.
 */
#include "server_vault.h"

#include <cstdio>
#include <QUrl>

namespace serrapasso {

namespace {

// An empty body becomes an empty object, so requests without one pass the validity check. Text
// that does not parse comes back as a discarded value, which the caller must test.
Json corpoJson(const QHttpServerRequest& richiesta)
{
    const QByteArray corpo = richiesta.body();
    if (corpo.isEmpty())
        return Json::object();
    return leggiJsonOScarta(corpo);
}

} // namespace

ServerVault::ServerVault(ArchivioVault& archivio, OpzioniVault opzioni,
                         std::shared_ptr<const Orologio> orologio, QObject* genitore)
    : ServerHttp(genitore)
    , m_archivio(archivio)
    , m_opzioni(std::move(opzioni))
    , m_orologio(std::move(orologio))
{}

RispostaHttp ServerVault::json(const Json& dati, int stato) const
{
    return RispostaHttp::json(m_opzioni.pascal ? inPascal(dati) : dati, stato);
}

// Skips the 7 characters of "Bearer " and looks up the rest. Only tokens of type `accesso` match,
// and the comparison is strict: a token whose `scade` equals the current time is already refused.
std::optional<QString> ServerVault::utenteDelToken(const QHttpServerRequest& richiesta)
{
    const QByteArray intestazione = richiesta.value("Authorization");
    if (!intestazione.startsWith("Bearer "))
        return std::nullopt;
    const auto riga = m_archivio.riga(
        QStringLiteral("SELECT utente FROM token WHERE token = ? AND tipo = 'accesso' AND scade > ?"),
        {QString::fromLatin1(intestazione.mid(7)), adesso()});
    if (!riga)
        return std::nullopt;
    return riga->value(QStringLiteral("utente")).toString();
}

RispostaHttp ServerVault::rispondi(const QHttpServerRequest& richiesta)
{
    RispostaHttp risposta = instrada(richiesta);
    if (m_opzioni.registro)
        std::fprintf(stderr, "%s %s -> %d\n", metodoDi(richiesta).constData(),
                     qPrintable(richiesta.url().path()), risposta.stato);
    Q_EMIT servita(QString::fromLatin1(metodoDi(richiesta)), richiesta.url().path(), risposta.stato);
    return risposta;
}

RispostaHttp ServerVault::instrada(const QHttpServerRequest& richiesta)
{
    const QByteArray metodo = metodoDi(richiesta);
    const QString percorso = richiesta.url().path();
    const Json corpo = corpoJson(richiesta);
    // The token route takes a form, not JSON, so a failed parse is normal there.
    if (corpo.is_discarded() && !percorso.startsWith(QLatin1String("/identity/connect/")))
        return json(Json{{"message", "corpo JSON non valido"}}, 400);

    if (metodo == "POST" && percorso == QLatin1String("/identity/accounts/prelogin"))
        return prelogin(corpo, false);
    if (metodo == "POST" && percorso == QLatin1String("/identity/accounts/prelogin/password"))
        return prelogin(corpo, true);
    // In a form `+` means a space, but QUrlQuery leaves it alone. After the replacement "a+b%2Bc"
    // reads as "a b+c", because a real plus arrives as %2B.
    if (metodo == "POST" && percorso == QLatin1String("/identity/connect/token"))
        return token(QUrlQuery(QString::fromUtf8(richiesta.body()).replace(u'+', QLatin1String("%20"))));
    if (metodo == "POST" && percorso == QLatin1String("/api/two-factor/send-email-login"))
        return mandaCodice(corpo);
    if (percorso == QLatin1String("/api/config"))
        return RispostaHttp::vuota(404);

    // From here on a valid token is required, so an unknown path without one gets 401 instead of
    // 404.
    const std::optional<QString> utente = utenteDelToken(richiesta);
    if (!utente)
        return RispostaHttp::vuota(401);

    static const QString ciphers = QStringLiteral("/api/ciphers/");
    if (metodo == "GET" && percorso == QLatin1String("/api/sync"))
        return sync(*utente);
    if (metodo == "GET" && percorso == QLatin1String("/api/accounts/revision-date")) {
        const auto r =
            m_archivio.riga(QStringLiteral("SELECT revisione FROM utenti WHERE id = ?"), {*utente});
        return json(Json(r->value(QStringLiteral("revisione")).toLongLong()));
    }
    if (metodo == "POST" && percorso == QLatin1String("/api/accounts/key-management/user-key-id"))
        return json(Json::object());
    if (metodo == "POST" && percorso == QLatin1String("/api/ciphers/create"))
        return crea(*utente, corpo, true);
    if (metodo == "POST" && percorso == QLatin1String("/api/ciphers"))
        return crea(*utente, corpo, false);
    if (percorso.startsWith(ciphers)) {
        // "/api/ciphers/abc/delete" splits into "abc" and "delete". PUT on that path passes false
        // for `perSempre`, while DELETE on "/api/ciphers/abc" passes true.
        const QStringList parti = percorso.mid(ciphers.size()).split(u'/');
        if (parti.size() == 1 && metodo == "PUT")
            return aggiorna(*utente, parti[0], corpo);
        if (parti.size() == 1 && metodo == "GET")
            return leggi(*utente, parti[0]);
        if (parti.size() == 1 && metodo == "DELETE")
            return cestina(*utente, parti[0], true);
        if (parti.size() == 2 && parti[1] == QLatin1String("delete") && metodo == "PUT")
            return cestina(*utente, parti[0], false);
    }
    return RispostaHttp::vuota(404);
}

} // namespace serrapasso
