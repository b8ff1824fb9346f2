// Store requests: a new secret sealed for this device, saved into the vault
// when a person approves, or by itself under a timed store permission granted
// from this device.

#include "core/nomi/nomi.h"
#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/sodio.h"
#include "core/vault/errore_vault.h"
#include "membri.h"
#include "motore.h"

#include <QScopeGuard>

namespace serrapasso {

// Taken from the requested name, so a fall back to Inbox leaves the project unchanged.
std::optional<QString> StoreInArrivo::progetto() const
{
    return Stato::progettoDellaVoce(voce.nome);
}

// Tries the name passed in, then the ledger's name if it is a string, then the first 8 characters
// of the host's pub, so there is something to show even for a host without a name.
QString Motore::_nomeHost(const std::optional<QString>& hostNome, const QString& host) const
{
    if (hostNome)
        return *hostNome;
    if (const Host* h = m_stato.host().trova(host); h && h->nome.is_string())
        return qs(h->nome.get<std::string>());
    return host.left(8);
}

// The session is an envelope nested in the request. Both the key beside it and the "host" inside
// it must equal the host that sent the request; otherwise one host could present a session that
// belongs to another. `errore` is the text thrown on a mismatch.
Json Motore::_sessioneDelHost(const Json& dati, const QString& host, const QString& errore) const
{
    const Json& busta = membro(dati, "sessione");
    const Json sessione =
        m_protocollo.apri(busta.is_object() ? busta : Json::object(), QStringLiteral("sessione"));
    if (testoDi(membro(busta, "chiave")) != host || testoDi(membro(sessione, "host")) != host)
        throw ErroreProtocollo(errore);
    return sessione;
}

// "sigilli" is looked up by this device's own pub. A missing or non-string entry gives none, which
// the intake turns into a request that can only be refused here.
std::optional<QString> Motore::_sigilloPerMe(const Json& dati) const
{
    const Json& sigillo = membro(oggettoDi(membro(dati, "sigilli")), u8(m_io->pub()).c_str());
    return sigillo.is_string() ? std::optional<QString>(qs(sigillo.get<std::string>())) : std::nullopt;
}

// Takes in one pushed request. Duplicates, unknown hosts, missing rights and stale requests end
// without an event; problems found after that are kept in `errore`, so the person sees the request
// and why it cannot be approved. What remains is either saved at once under a permission or queued
// for decidiStore.
QCoro::Task<> Motore::_nuovoStore(Json busta, qint64 scade, std::optional<QString> hostNome)
{
    QPointer<Motore> vivo(this);
    const Json dati = m_protocollo.apri(busta, QStringLiteral("store"));
    const QString id = membri::testo(dati, "id");
    // Three places an id can already be: waiting for a person, already handled, or still in an
    // intake suspended on the vault sync below. The third check matters because the first two sets
    // know nothing of the id during that wait.
    if (m_store.contiene(id) || m_storeGestiti.contains(id) || m_scrittureInArrivo.contains(id))
        co_return;
    m_scrittureInArrivo.insert(id);
    // Gone when the intake ends, however it ends (the engine may be gone too).
    const auto fine = qScopeGuard([vivo, id] {
        if (vivo)
            vivo->m_scrittureInArrivo.remove(id);
    });
    const QString host = testoDi(membro(busta, "chiave"));
    if (!m_stato.host().contiene(host))
        co_return;
    const VoceDaSalvare voce = validaVoceStore(membro(dati, "voce"));
    const std::optional<QString> email = miaEmail();
    // Both sides need rights on the name: this device's person to approve it and the host to ask
    // for it.
    if (!email || !m_stato.puoApprovare(*email, voce.nome) || !m_stato.hostPuoChiedere(host, voce.nome))
        co_return;
    const Json sessione = _sessioneDelHost(dati, host, QStringLiteral("sessione non firmata dal suo host"));
    // Five minutes of tolerance in either direction, since the difference is absolute: a request
    // created at 1000 is still taken at 1300 and dropped at 1301, and one dated 301 seconds ahead
    // is dropped too.
    if (std::abs(m_protocollo.adesso() - membri::intero(dati, "creata")) > 300)
        co_return;

    StoreInArrivo s;
    s.id = id;
    s.host = host;
    s.voce = voce;
    s.raccolta = voce.raccolta;
    s.sigillo = _sigilloPerMe(dati);
    s.scade = scade;
    // The first reason found wins, and the later branches run only when the earlier ones found
    // nothing: the vault is touched only for a request that is in its place, sealed for this
    // device, and met by an unlocked vault.
    if (auto fuori = m_stato.storeFuoriPosto(host, voce.nome, voce.raccolta)) {
        s.errore = fuori;
    } else if (!s.sigillo) {
        s.errore = QStringLiteral(
            "i valori non sono sigillati per questo dispositivo: approva dal telefono o dal PC");
    } else if (!m_vault || !m_vault->sbloccato()) {
        s.errore = QStringLiteral("vault bloccato su questo dispositivo");
    } else {
        QPointer<Vault> vault = m_vault;
        // Syncs only when the collection is unknown locally, as it may have been created since the
        // last sync. A failed sync is not fatal.
        if (!vault->raccoltaDaNome(voce.raccolta)) {
            try {
                co_await vault->sincronizza();
            } catch (const std::exception&) {
                // looked up again below with what we have
            }
            // Engine and vault may each have been destroyed during the wait, so both are checked
            // before any member is used again.
            if (!vivo || !vault)
                co_return;
        }
        if (!vault->raccoltaDaNome(voce.raccolta)) {
            // Only an owner gets the fall back to Inbox, and only if Inbox exists and was not
            // itself the collection that could not be found. `s.raccolta` then differs from
            // `voce.raccolta`, and the checks, the permission lookup and the save below use the
            // former.
            if (sonoTitolare() && vault->raccoltaDaNome(QStringLiteral("Inbox")) &&
                voce.raccolta.toLower() != QLatin1String("inbox")) {
                s.raccolta = QStringLiteral("Inbox");
                s.nota = QStringLiteral("la raccolta «") + voce.raccolta +
                         QStringLiteral("» non c'è ancora nel vault: la voce va in Inbox, da spostare poi");
            } else {
                s.errore = QStringLiteral("raccolta «") + voce.raccolta +
                           QStringLiteral("» non trovata nel vault di questo dispositivo");
            }
        }
        if (!s.errore && !vault->raccoltaScrivibile(s.raccolta)) {
            s.errore = QStringLiteral("questo account ha solo la lettura sulla raccolta «") + s.raccolta +
                       QStringLiteral("»: da qui non si può salvare");
        }
        if (!s.errore)
            s.errore = nomeVietato(voce.nome);
        // The handle is compared with every item the vault lists, whatever its collection, because
        // agents search by handle.
        if (!s.errore) {
            QStringList nomi;
            for (const Voce& v : vault->voci())
                nomi.append(v.nome);
            s.errore = handleInUso(voce.nome, nomi);
        }
    }
    s.hostNome = _nomeHost(hostNome, host);
    s.motivo = membri::testo(dati, "motivo");
    s.sessionePub = membri::testo(sessione, "pub");
    s.sessione = membri::testoOpzionale(sessione, "etichetta").value_or(membri::testo(sessione, "id"));

    // A request without a seal or with an error never reaches the permission lookup, so it always
    // waits for a person. The lookup uses the final collection: after a fall back, a permission
    // for Inbox is what counts.
    const Permesso* permesso = s.sigillo && !s.errore ? m_stato.trovaPermesso(s.raccolta, host, s.sessionePub,
                                                                              QStringLiteral("store"))
                                                      : nullptr;
    // A permission granted from another device does not make this one save by itself; the request
    // is queued here instead.
    if (permesso && permesso->chiave == m_io->pub()) {
        m_storeGestiti.insert(id); // before the first wait: a repeated push starts no second save
        // A copy, because the pointer leads into the ledger, which may change while the save
        // waits.
        const Permesso p = *permesso;
        bool risposto = false;
        try {
            risposto = co_await _salvaStore(s);
        } catch (const ErroreProtocollo& e) {
            // A conflict leaves `risposto` false, so no automatic store is announced. Other
            // protocol errors go on to the caller, with the id still marked as handled.
            if (!eConflitto(e))
                throw;
        }
        if (vivo && risposto)
            _emetti(EvStoreAutomatico{s, p});
        co_return;
    }
    // Queued before the event, so a listener that reacts at once finds the request through
    // decidiStore.
    m_store.metti(id, s);
    _emetti(EvStore{s});
}

// Carries out the person's choice on a queued request. Returns true only if this device's answer
// was accepted, false if the id is no longer waiting, the answer met a conflict or the engine went
// away. `minuti` above zero also grants a timed permission after a successful approval.
QCoro::Task<bool> Motore::decidiStore(QString id, bool approva, std::optional<int> minuti)
{
    QPointer<Motore> vivo(this);
    const StoreInArrivo* pendente = m_store.trova(id);
    if (!pendente)
        co_return false;
    // A copy: the queue may change during the waits below, and the entry is removed before the
    // end.
    const StoreInArrivo s = *pendente;
    // Thrown before anything is removed, so the request stays in the queue and can still be
    // refused.
    if (approva && (!s.sigillo || s.errore))
        throw ErroreProtocollo(s.errore.value_or(QStringLiteral("da qui si può solo rifiutare")));
    std::exception_ptr errore;
    bool esito = false;
    try {
        // A refusal is sent as "errore" with its reason only if the request was sealed for this
        // device and the vault is open now. A handle already in use is reported that way; a
        // missing seal goes out as a plain "rifiutata" without a reason.
        if (!approva) {
            // Named first: GCC 12 destroys a conditional's temporary passed into co_await twice.
            const bool comeErrore = s.errore && s.sigillo && m_vault && m_vault->sbloccato();
            const QString come = comeErrore ? QStringLiteral("errore") : QStringLiteral("rifiutata");
            const std::optional<QString> perche = comeErrore ? s.errore : std::nullopt;
            esito = co_await _rispondiScrittura(QStringLiteral("store"), s.id, come, s.voce.nome, s.raccolta,
                                                std::nullopt, perche);
        } else {
            esito = co_await _salvaStore(s);
            // The permission follows only an accepted answer. It is bound to the host, the
            // session's pub and the collection actually used, the same values _nuovoStore looks up
            // for the next request. With 15 minutes and `adesso` at 1000, "scade" is 1000 + 15 *
            // 60 = 1900.
            if (esito && minuti && *minuti > 0 && vivo) {
                const qint64 adesso = m_protocollo.adesso();
                Json permesso{
                    {"id", u8(idCasuale())},
                    {"tipo", "store"},
                    {"voce", u8(s.raccolta)},
                    {"host", u8(s.host)},
                    {"modo", "sessione-minuti"},
                    {"soggetto",
                     {{"tipo", "sessione"}, {"busta_pub", u8(s.sessionePub)}, {"firma_pub", nullptr}}},
                    {"scade", adesso + static_cast<qint64>(*minuti) * 60},
                    {"creato", adesso},
                    {"motivo", u8(s.motivo)},
                    {"richiesta", u8(s.id)},
                    {"campi", Json::array()}};
                co_await _pubblica(QStringLiteral("permesso+"), std::move(permesso));
            }
        }
    } catch (...) {
        // Held rather than thrown, so that the queue and the events are brought up to date first;
        // it is rethrown at the end.
        errore = std::current_exception();
    }
    if (!vivo)
        co_return false;
    // A refusal that never reached the relay can be given again; an approval
    // has written the vault already and must not run twice.
    const bool ritenta = !approva && eSenzaRisposta(errore);
    // Marking the id as handled makes a later push of the same request end at the first check in
    // _nuovoStore.
    if (!ritenta) {
        m_store.togli(id);
        m_storeGestiti.insert(id);
        _emetti(EvStoreGestito{id});
    }
    _emetti(EvStato{});
    if (errore)
        std::rethrow_exception(errore);
    co_return esito;
}

// Opens the seal, creates the item and sends the answer. Vault and protocol errors up to the
// creation become an "errore" answer with their message, so the host learns of them; errors from
// sending the answer still reach the caller. The result says whether the answer was accepted, not
// whether the item was saved.
QCoro::Task<bool> Motore::_salvaStore(StoreInArrivo s)
{
    QPointer<Motore> vivo(this);
    QString esito = QStringLiteral("salvata");
    std::optional<QString> nota;
    std::optional<QString> idVault;
    try {
        const Json valori = m_protocollo.dissigillaPerDispositivo(s.sigillo.value_or(QString()), *m_io);
        // The id inside the seal ties the values to this request: a seal copied from another store
        // opens but is rejected here, before the vault is touched.
        if (testoDi(membro(valori, "id")) != s.id)
            throw ErroreProtocollo(QStringLiteral("sigillo di un altro store"));
        Campi campi;
        for (const auto& [nome, valore] : oggettoDi(membro(valori, "campi")).items())
            campi.metti(qs(nome), testoDi(valore));
        const Json& password = membro(valori, "password");
        // Null means no password at all, which is kept apart from an empty one.
        const std::optional<QString> pw =
            password.is_null() ? std::nullopt : std::optional<QString>(testoDi(password));
        if (!m_vault)
            throw ErroreVault(QStringLiteral("vault bloccato su questo dispositivo"));
        idVault = co_await m_vault->creaVoce(s.raccolta, s.voce.nome, s.voce.notaSicura(), s.voce.note, pw,
                                             s.voce.uri, s.voce.utente, campi);
    } catch (const ErroreVault& e) {
        esito = QStringLiteral("errore");
        nota = e.messaggio();
    } catch (const ErroreProtocollo& e) {
        esito = QStringLiteral("errore");
        nota = e.messaggio();
    }
    if (!vivo)
        co_return false;
    if (esito == QLatin1String("salvata")) {
        nota = s.nota;
        // The item exists by now, so a limit that cannot be set leaves the outcome at "salvata"
        // and is told only through the note.
        if (s.voce.limite) {
            if (sonoTitolare()) {
                try {
                    co_await impostaLimite(s.voce.nome, *s.voce.limite);
                } catch (const ErroreProtocollo& e) {
                    nota = QStringLiteral("salvata, ma il limite no: ") + e.messaggio();
                }
            } else {
                nota = QStringLiteral("limite non messo: lo mette solo un titolare");
            }
        }
        if (!vivo)
            co_return false;
        co_await aggiornaVault();
    }
    co_return co_await _rispondiScrittura(QStringLiteral("store"), s.id, esito, s.voce.nome, s.raccolta,
                                          idVault, nota);
}

// Shared by the write requests: `tipo` shapes both the envelope kind and the path, so "store"
// gives "store-result" and /v1/store/<id>/risposta. Parameters are taken by value because they
// must outlive the suspension.
QCoro::Task<bool> Motore::_rispondiScrittura(QString tipo, QString id, QString esito, QString voce,
                                             std::optional<QString> raccolta, std::optional<QString> idVault,
                                             std::optional<QString> nota)
{
    const Json dati{{"richiesta", u8(id)},
                    {"esito", u8(esito)},
                    {"voce", u8(voce)},
                    {"raccolta", opzionaleJson(raccolta)},
                    {"id_vault", opzionaleJson(idVault)},
                    {"nota", opzionaleJson(nota)},
                    {"creata", m_protocollo.adesso()}};
    Json corpo{{"busta", m_protocollo.busta(tipo + QStringLiteral("-result"), dati, *m_io)}};
    QString percorso = QStringLiteral("/v1/") + tipo + QLatin1Char('/') + id + QStringLiteral("/risposta");
    try {
        co_await _post(std::move(percorso), std::move(corpo));
    } catch (const ErroreProtocollo& e) {
        // A conflict is an expected outcome and becomes false; any other error is left to the
        // caller, which decides whether a retry makes sense.
        if (eConflitto(e))
            co_return false;
        throw;
    }
    co_return true;
}

} // namespace serrapasso
