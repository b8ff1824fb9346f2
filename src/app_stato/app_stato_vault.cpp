// The active group's vault session: unlock, e-mail code, lock, restore.

#include "app_stato.h"
#include "core/proto/errore_protocollo.h"
#include "core/vault/errore_vault.h"

namespace serrapasso {

// Missing settings become empty strings, so a client can exist before its server is known;
// _fissaServerVault refuses to go on without an address.
std::unique_ptr<Vault> AppStato::_nuovoVault(GruppoApp& gruppo)
{
    return std::make_unique<Vault>(gruppo.impostazione("vault").value_or(QString()),
                                   gruppo.impostazione("device_id").value_or(QString()),
                                   QStringLiteral("Serrapasso · ") + _nomeDispositivo(gruppo),
                                   m_opzioni.orologio);
}

// Needed whenever the server, the device id or the device name changes, as the client takes them
// at construction. The engine is pointed at the new client before the old one is scheduled for
// deletion, so it never keeps a dangling pointer.
void AppStato::_sostituisciVault(GruppoApp& gruppo)
{
    std::unique_ptr<Vault> vecchio = std::exchange(gruppo.vault, _nuovoVault(gruppo));
    if (gruppo.motore)
        gruppo.motore->impostaVault(gruppo.vault.get());
    // A call still waiting on the old client finishes before it goes.
    vecchio.release()->deleteLater();
}

// Reopens the vault from the session sbloccaVault stored, without asking for the password. A
// missing or incomplete session ends it silently; one left by bloccaVault has no "refresh" and
// stops here too.
QCoro::Task<> AppStato::_ripristinaVault(GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    const Presenza presenza(*gruppo);
    const std::optional<QString> testo = co_await gruppo->archivio.leggi(QStringLiteral("vault"), true);
    if (!testo || !vivo || !presenza.viva())
        co_return;
    // With exceptions off, unreadable text gives a discarded value, which is not an object and so
    // fails the next test.
    const Json sessione = Json::parse(testo->toStdString(), nullptr, false);
    if (!sessione.is_object() || !membro(sessione, "refresh").is_string() ||
        !membro(sessione, "chiave").is_string())
        co_return;
    Credenziali c;
    c.refreshToken = testoDi(sessione["refresh"]);
    c.scadenza = 0; // the first call renews the access token
    c.chiave = QByteArray::fromBase64(testoDi(sessione["chiave"]).toLatin1());
    if (membro(sessione, "ricorda").is_string())
        c.ricorda = testoDi(sessione["ricorda"]);
    // The client may be replaced while it synchronises; the QPointer turns null once the old one
    // is deleted.
    QPointer<Vault> vault = gruppo->vault.get();
    vault->impostaCredenziali(std::move(c));
    try {
        co_await vault->sincronizza();
    } catch (const std::exception& e) {
        // Credentials that failed to synchronise are withdrawn, so the client is not left looking
        // unlocked.
        if (vault)
            vault->impostaCredenziali(std::nullopt);
        if (vivo)
            m_errore = QStringLiteral("vault: ") + testoErrore(e);
    }
}

// A blank server keeps the stored one, and a different one is stored in normalised form with a new
// client. Callers must fetch the vault pointer only after this returns.
QCoro::Task<> AppStato::_fissaServerVault(GruppoApp* gruppo, std::optional<QString> server)
{
    if (server && !server->trimmed().isEmpty() && server->trimmed() != gruppo->impostazione("vault")) {
        gruppo->imposta("vault", normalizzaPostino(*server));
        _sostituisciVault(*gruppo);
        co_await _salvaGruppo(gruppo);
    }
    // Checked on both paths, so a caller that gets past this call has an address to talk to.
    if (gruppo->impostazione("vault").value_or(QString()).isEmpty())
        throw ErroreVault(QStringLiteral("manca l'indirizzo del vault"));
}

// Runs in a fixed order: server, login, e-mail, stored session, synchronisation, engine. Login
// errors go to the caller as exceptions, and nothing of the new session is stored then.
QCoro::Task<> AppStato::sbloccaVault(QString email, QString masterPassword, std::optional<QString> codice,
                                     int provider, std::optional<QString> server, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    if (!gruppo)
        gruppo = attivo();
    if (!gruppo)
        throw ErroreProtocollo(QStringLiteral("nessun gruppo aperto"));
    const Presenza presenza(*gruppo);
    // Still ours after an await: the application, the group, the same vault client.
    co_await _fissaServerVault(gruppo, std::move(server));
    if (!vivo || !presenza.viva())
        co_return;
    // Taken after _fissaServerVault, which may have replaced the client, and tested after later
    // waits for the same reason.
    QPointer<Vault> vault = gruppo->vault.get();
    const std::optional<QString> testo = co_await gruppo->archivio.leggi(QStringLiteral("vault"), true);
    if (!vivo || !presenza.viva() || !vault)
        co_return;
    const Json sessione = testo ? Json::parse(testo->toStdString(), nullptr, false) : Json::object();
    // This value outlives a lock, since bloccaVault keeps it, and is handed back to the server at
    // the next login.
    const std::optional<QString> ricorda = membro(sessione, "ricorda").is_string()
                                               ? std::optional<QString>(testoDi(sessione["ricorda"]))
                                               : std::nullopt;
    const Credenziali c = co_await vault->accedi(email, masterPassword, codice, provider, ricorda);
    if (!vivo || !presenza.viva() || !vault)
        co_return;
    gruppo->imposta("email", email);
    co_await _salvaGruppo(gruppo);
    if (!vivo || !presenza.viva())
        co_return;
    // Written before synchronising, so a failed synchronisation still leaves a session for
    // _ripristinaVault. A null "ricorda" is read back as absent, because readers accept only a
    // string.
    const Json nuova{{"refresh", u8(c.refreshToken)},
                     {"chiave", c.chiave.toBase64().toStdString()},
                     {"ricorda", c.ricorda ? Json(u8(*c.ricorda)) : Json(nullptr)}};
    co_await gruppo->archivio.scrivi(QStringLiteral("vault"), qs(nuova.dump()), true);
    if (!vivo || !presenza.viva() || !vault)
        co_return;
    co_await vault->sincronizza();
    if (!vivo || !presenza.viva())
        co_return;
    // The engine refreshes last, when the client already holds the synchronised entries.
    if (gruppo->motore)
        co_await gruppo->motore->aggiornaVault();
    if (vivo)
        _notifica();
}

// Sets the server as an unlock would, so the code is requested from the same vault that will later
// receive it.
QCoro::Task<> AppStato::mandaCodiceMail(QString email, QString masterPassword, std::optional<QString> server,
                                        GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    if (!gruppo)
        gruppo = attivo();
    if (!gruppo)
        throw ErroreProtocollo(QStringLiteral("nessun gruppo aperto"));
    const Presenza presenza(*gruppo);
    co_await _fissaServerVault(gruppo, std::move(server));
    if (!vivo || !presenza.viva())
        co_return;
    QPointer<Vault> vault = gruppo->vault.get();
    co_await vault->mandaCodiceMail(email, masterPassword);
}

// Locks the client in memory first, then rewrites the stored session without its token and key.
// Only "ricorda" remains, so the next start cannot reopen the vault by itself.
QCoro::Task<> AppStato::bloccaVault(GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    if (!gruppo)
        gruppo = attivo();
    if (!gruppo)
        co_return;
    const Presenza presenza(*gruppo);
    gruppo->vault->blocca();
    const std::optional<QString> testo = co_await gruppo->archivio.leggi(QStringLiteral("vault"), true);
    if (!vivo || !presenza.viva())
        co_return;
    const Json sessione = testo ? Json::parse(testo->toStdString(), nullptr, false) : Json::object();
    const Json resta{
        {"ricorda", membro(sessione, "ricorda").is_string() ? sessione["ricorda"] : Json(nullptr)}};
    co_await gruppo->archivio.scrivi(QStringLiteral("vault"), qs(resta.dump()), true);
    if (vivo)
        _notifica();
}

// Runs a caller's write, then brings the vault and the engine up to date, and only at the end
// passes on any error.
QCoro::Task<> AppStato::scriviNelVault(ScritturaVault scrittura, GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    if (!gruppo)
        gruppo = attivo();
    if (!gruppo || !gruppo->vault)
        throw ErroreVault(QStringLiteral("nessun vault aperto"));
    const Presenza presenza(*gruppo);
    QPointer<Vault> vault = gruppo->vault.get();
    // A catch handler cannot contain co_await, so the exception is kept here and the refresh runs
    // after the handler has ended.
    std::exception_ptr errore;
    try {
        co_await scrittura(*vault);
    } catch (...) {
        errore = std::current_exception();
    }
    // A failed write may have half happened: the vault is read again either way.
    // With an engine, its refresh also renews the deposits of what changed.
    if (vivo && presenza.viva() && vault && vault->sbloccato()) {
        try {
            if (gruppo->motore)
                co_await gruppo->motore->aggiornaVault();
            else
                co_await vault->sincronizza();
        } catch (...) {
            // The write's own error takes precedence; one from the refresh is reported only when
            // the write succeeded.
            if (!errore)
                errore = std::current_exception();
        }
    }
    // Listeners are told before the error is thrown again, since the vault may have changed even
    // then.
    if (vivo)
        _notifica();
    if (errore)
        std::rethrow_exception(errore);
}

} // namespace serrapasso
