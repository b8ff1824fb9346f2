// The active group's vault session: unlock, e-mail code, lock, restore.

#include "app_stato.h"
#include "core/proto/errore_protocollo.h"
#include "core/vault/errore_vault.h"

namespace serrapasso {

std::unique_ptr<Vault> AppStato::_nuovoVault(GruppoApp& gruppo)
{
    return std::make_unique<Vault>(gruppo.impostazione("vault").value_or(QString()),
                                   gruppo.impostazione("device_id").value_or(QString()),
                                   QStringLiteral("Serrapasso · ") + _nomeDispositivo(gruppo),
                                   m_opzioni.orologio);
}

void AppStato::_sostituisciVault(GruppoApp& gruppo)
{
    std::unique_ptr<Vault> vecchio = std::exchange(gruppo.vault, _nuovoVault(gruppo));
    if (gruppo.motore)
        gruppo.motore->impostaVault(gruppo.vault.get());
    // A call still waiting on the old client finishes before it goes.
    vecchio.release()->deleteLater();
}

QCoro::Task<> AppStato::_ripristinaVault(GruppoApp* gruppo)
{
    QPointer<AppStato> vivo(this);
    const std::optional<QString> testo = co_await gruppo->archivio.leggi(QStringLiteral("vault"), true);
    if (!testo || !vivo)
        co_return;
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
    QPointer<Vault> vault = gruppo->vault.get();
    vault->impostaCredenziali(std::move(c));
    try {
        co_await vault->sincronizza();
    } catch (const std::exception& e) {
        if (vault)
            vault->impostaCredenziali(std::nullopt);
        if (vivo)
            m_errore = QStringLiteral("vault: ") + (dynamic_cast<const Errore*>(&e)
                                                        ? static_cast<const Errore&>(e).messaggio()
                                                        : QString::fromUtf8(e.what()));
    }
}

QCoro::Task<> AppStato::_fissaServerVault(GruppoApp* gruppo, std::optional<QString> server)
{
    if (server && !server->trimmed().isEmpty() && server->trimmed() != gruppo->impostazione("vault")) {
        gruppo->imposta("vault", normalizzaPostino(*server));
        _sostituisciVault(*gruppo);
        co_await _salvaGruppo(gruppo);
    }
    if (gruppo->impostazione("vault").value_or(QString()).isEmpty())
        throw ErroreVault(QStringLiteral("manca l'indirizzo del vault"));
}

QCoro::Task<> AppStato::sbloccaVault(QString email, QString masterPassword, std::optional<QString> codice,
                                     int provider, std::optional<QString> server)
{
    QPointer<AppStato> vivo(this);
    m_errore.reset();
    GruppoApp* gruppo = attivo();
    co_await _fissaServerVault(gruppo, std::move(server));
    const std::optional<QString> testo = co_await gruppo->archivio.leggi(QStringLiteral("vault"), true);
    const Json sessione = testo ? Json::parse(testo->toStdString(), nullptr, false) : Json::object();
    const std::optional<QString> ricorda = membro(sessione, "ricorda").is_string()
                                               ? std::optional<QString>(testoDi(sessione["ricorda"]))
                                               : std::nullopt;
    QPointer<Vault> vault = gruppo->vault.get();
    const Credenziali c = co_await vault->accedi(email, masterPassword, codice, provider, ricorda);
    if (!vivo || !vault)
        co_return;
    gruppo->imposta("email", email);
    co_await _salvaGruppo(gruppo);
    const Json nuova{{"refresh", u8(c.refreshToken)},
                     {"chiave", c.chiave.toBase64().toStdString()},
                     {"ricorda", c.ricorda ? Json(u8(*c.ricorda)) : Json(nullptr)}};
    co_await gruppo->archivio.scrivi(QStringLiteral("vault"), qs(nuova.dump()), true);
    co_await vault->sincronizza();
    if (!vivo)
        co_return;
    if (gruppo->motore)
        co_await gruppo->motore->aggiornaVault();
    if (vivo)
        _notifica();
}

QCoro::Task<> AppStato::mandaCodiceMail(QString email, QString masterPassword, std::optional<QString> server)
{
    GruppoApp* gruppo = attivo();
    co_await _fissaServerVault(gruppo, std::move(server));
    co_await gruppo->vault->mandaCodiceMail(email, masterPassword);
}

QCoro::Task<> AppStato::bloccaVault()
{
    QPointer<AppStato> vivo(this);
    GruppoApp* gruppo = attivo();
    if (!gruppo)
        co_return;
    gruppo->vault->blocca();
    const std::optional<QString> testo = co_await gruppo->archivio.leggi(QStringLiteral("vault"), true);
    const Json sessione = testo ? Json::parse(testo->toStdString(), nullptr, false) : Json::object();
    const Json resta{
        {"ricorda", membro(sessione, "ricorda").is_string() ? sessione["ricorda"] : Json(nullptr)}};
    co_await gruppo->archivio.scrivi(QStringLiteral("vault"), qs(resta.dump()), true);
    if (vivo)
        _notifica();
}

} // namespace serrapasso
