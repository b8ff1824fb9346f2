// Proposals: changes to the group that an agent working for an owner asks
// for; an owner's device publishes each action as its own ledger entry.

#include "core/proto/errore_protocollo.h"
#include "core/stato/scritture.h"
#include "membri.h"
#include "motore.h"

namespace serrapasso {

namespace {

constexpr qint64 finestraProposte = 86'700; // 24 hours and 5 minutes
// Past this many decided ids the ones recorded longest ago are forgotten.
constexpr qsizetype decisiSalvati = 500;

} // namespace

// Returns quietly when the proposal is not for this device, is out of its time window or is
// already known, and throws when its content is not acceptable. Nothing is published here; that
// waits for decidiProposta.
QCoro::Task<> Motore::_nuovaProposta(Json busta, qint64 scade, std::optional<QString> hostNome)
{
    const Json dati = m_protocollo.apri(busta, QStringLiteral("proposta"));
    const QString host = testoDi(membro(busta, "chiave"));
    const Host* registrato = m_stato.host().trova(host);
    if (!sonoTitolare() || !registrato || !m_stato.eTitolare(registrato->persona))
        co_return; // only owners, and only from an owner's computer
    const Json sessione =
        _sessioneDelHost(dati, host, QStringLiteral("sessione non firmata dal suo computer"));
    const auto creata = interoDi(membro(dati, "creata"));
    // The window runs both ways, so a computer whose clock is ahead is held to the same limit:
    // 86,700 seconds off still passes, 86,701 does not. A missing or non-integer date is dropped
    // too.
    if (!creata || std::abs(m_protocollo.adesso() - *creata) > finestraProposte)
        co_return;
    const QString id = membri::testo(dati, "id");
    // This list is reloaded from the archive, so a decision also holds after a restart.
    if (m_proposteDecise.contains(id))
        co_return;
    const Json& azioni = membro(dati, "azioni");
    // One action that may not be proposed refuses the whole proposal. The empty list needs its own
    // test, because all_of is true for it.
    if (!azioni.is_array() || azioni.empty() || !std::all_of(azioni.begin(), azioni.end(), azioneProponibile))
        throw ErroreProtocollo(QStringLiteral("proposta con azioni non ammesse"));

    Proposta p;
    p.id = id;
    p.host = host;
    p.hostNome = _nomeHost(hostNome, host);
    p.motivo = testoDi(membro(dati, "motivo"));
    p.etichetta = testoDi(membro(sessione, "etichetta"));
    p.azioni = azioni;
    p.scade = scade;
    // A proposal pushed again keeps the copy already waiting and raises no second event.
    if (m_proposte.contiene(id))
        co_return;
    m_proposte.metti(id, p);
    _emetti(EvProposta{p});
}

// Tells the proposing side, for each "ambito+" action, whether the vault has the collection the
// project needs. It only looks: a missing collection is reported, not created.
std::optional<QString> Motore::_notaRaccolte(const Proposta& proposta) const
{
    QStringList frasi;
    for (const Json& azione : proposta.azioni) {
        if (testoDi(membro(azione, "tipo")) != QLatin1String("ambito+"))
            continue;
        const Json& dati = membro(azione, "dati");
        // Without an explicit collection the name is made from the project's: a project called
        // "Orto" looks for "Progetto Orto".
        const QString raccolta = membro(dati, "raccolta").is_string()
                                     ? testoDi(dati["raccolta"])
                                     : QStringLiteral("Progetto ") + testoDi(membro(dati, "nome"));
        const QString nome = QStringLiteral("raccolta «") + raccolta + QStringLiteral("»");
        // A locked vault cannot be searched, so the note says it does not know instead of calling
        // the collection missing.
        if (!m_vault || !m_vault->sbloccato())
            frasi.append(nome + QStringLiteral(": vault bloccato su questo dispositivo, non so se c'è"));
        else if (m_vault->raccoltaDaNome(raccolta))
            frasi.append(nome + QStringLiteral(" già nel vault"));
        else
            frasi.append(nome +
                         QStringLiteral(" DA CREARE nel vault da chi lo amministra (e da dare in scrittura "
                                        "all'account di questa app); fino ad allora gli store del progetto "
                                        "vanno in Inbox"));
    }
    if (frasi.isEmpty())
        return std::nullopt;
    return frasi.join(QStringLiteral(" · "));
}

QCoro::Task<> Motore::_decisa(QString id)
{
    // Removing the id first keeps the list free of duplicates and moves a repeated decision to the
    // end, where trimming reaches it last.
    m_proposteDecise.removeAll(id);
    m_proposteDecise.append(id);
    if (m_proposteDecise.size() > decisiSalvati)
        m_proposteDecise.erase(m_proposteDecise.begin(),
                               m_proposteDecise.begin() + (m_proposteDecise.size() - decisiSalvati));
    Json lista = Json::array();
    for (const QString& d : m_proposteDecise)
        lista.push_back(u8(d));
    co_await _scriviJson(QStringLiteral("proposte_decise"), std::move(lista));
}

// True means the outcome was posted; false means that the proposal was not pending, the engine
// went away or the relay reported a conflict. Other failures are thrown, after the proposal has
// been settled locally unless it is to be retried.
QCoro::Task<bool> Motore::decidiProposta(QString id, bool approva)
{
    QPointer<Motore> vivo(this);
    const Proposta* pendente = m_proposte.trova(id);
    if (!pendente)
        co_return false;
    // A copy, because a push handled during the waits below can remove the entry and leave the
    // pointer dangling.
    const Proposta p = *pendente;
    std::exception_ptr errore;
    bool esito = true;
    try {
        std::optional<QString> nota;
        if (approva) {
            // Each action becomes its own ledger entry, in the order proposed. A failure stops the
            // loop, and the entries already posted stay in the ledger.
            for (const Json& azione : p.azioni) {
                Json dati = azione["dati"];
                // Whatever the proposal put in these two fields is replaced by its real id and
                // this device's clock, so the entry's origin and date are not the agent's to
                // choose.
                dati.erase("creato");
                dati.erase("proposta");
                dati["proposta"] = u8(p.id);
                dati["creato"] = m_protocollo.adesso();
                Json busta = m_protocollo.busta(testoDi(azione["tipo"]), dati, *m_io);
                co_await _post(QStringLiteral("/v1/registro"), std::move(busta));
                if (!vivo)
                    co_return false;
            }
            // Brings the entries just published into the local state before the outcome is
            // announced.
            co_await sincronizzaRegistro();
            if (!vivo)
                co_return false;
            nota = _notaRaccolte(p);
        }
        const Json dati{{"proposta", u8(p.id)},
                        {"esito", approva ? "approvata" : "negata"},
                        {"nota", nota ? Json(u8(*nota)) : Json(nullptr)},
                        {"creato", m_protocollo.adesso()}};
        Json corpo{{"busta", m_protocollo.busta(QStringLiteral("proposta-esito"), dati, *m_io)}};
        co_await _post(QStringLiteral("/v1/proposte/esito"), std::move(corpo));
    } catch (const ErroreProtocollo& e) {
        // On a conflict the caller gets false and no exception, yet the proposal is still cleared
        // below.
        if (eConflitto(e))
            esito = false;
        else
            errore = std::current_exception();
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler, and the cleanup
        // below has to wait on the archive.
        errore = std::current_exception();
    }
    if (!vivo)
        co_return false;
    // Only a refusal that got no answer stays pending. An approval may already have published some
    // of its actions, and running it again would publish them twice.
    const bool ritenta = !approva && eSenzaRisposta(errore);
    if (ritenta) {
        _emetti(EvStato{});
        std::rethrow_exception(errore);
    }
    // Taken off the list before the wait in _decisa, so a second call meanwhile finds nothing
    // pending and returns false.
    m_proposte.togli(id);
    co_await _decisa(id);
    if (vivo) {
        _emetti(EvPropostaGestita{id});
        _emetti(EvStato{});
    }
    // Thrown only now, so the caller learns of the failure while the list, the archive and the
    // listeners already agree that the proposal is closed.
    if (errore)
        std::rethrow_exception(errore);
    co_return esito;
}

} // namespace serrapasso
