// What devices post back: answers to pending envelopes and deposits.

#include "errore_http.h"
#include "postino.h"

namespace serrapasso {

namespace {

// Takes what devices post back. An answer closes one pending envelope: the device, the id it names
// and its right to answer are checked, the entry is closed, and then the other devices, the other
// processes, the history and the waiting hosts are told in that order. A deposit is judged against
// the permission it names and kept under that permission's id. Both paths judge again when another
// process has changed the ledger, and give up with 503 at the ninth failed attempt.
struct Forma
{
    const char* pendente; // the type of what is answered
    const char* campoId;  // the member of the answer that names it
    const char* gestito;  // the push to the other devices
    // The member of that push which carries the pending envelope's id.
    const char* campoGestito;
};

// Whatever is not one of the first three types falls to the proposal, including the
// "proposta-result" that messaggioGestito builds, so an unknown type is not refused here.
Forma formaDi(const QString& tipoBusta)
{
    if (tipoBusta == QLatin1String("risposta"))
        return {"richiesta", "richiesta", "gestita", "richiesta"};
    if (tipoBusta == QLatin1String("store-result"))
        return {"store", "richiesta", "store-gestito", "store"};
    if (tipoBusta == QLatin1String("amend-result"))
        return {"amend", "richiesta", "amend-gestito", "amend"};
    return {"proposta", "proposta", "proposta-gestita", "proposta"};
}

// Devices post some answers as {"busta": envelope} and others as the bare envelope.
const Json& bustaDi(const Json& corpo)
{
    // Returns a reference into `corpo`, which must outlive it. A "busta" that is not an object
    // leaves the body itself to be read as the envelope.
    const Json& dentro = membro(corpo, "busta");
    return dentro.is_object() ? dentro : corpo;
}

Json testoOppureNull(const Json& valore)
{
    return valore.is_string() ? valore : Json();
}

} // namespace

Json Postino::rispondi(const QString& tipoBusta, const Json& corpo,
                       const std::optional<QString>& idDelPercorso)
{
    const Forma forma = formaDi(tipoBusta);
    const Json& busta = bustaDi(corpo);
    const Json dati = apriBusta(busta, tipoBusta);
    sincronizza();
    const QString dispositivo = testoDi(membro(busta, "chiave"));
    if (!stato().dispositivi().contiene(dispositivo))
        throw ErroreHttp(403, QStringLiteral("questo dispositivo non è nel gruppo"));
    const Json& id = membro(dati, forma.campoId);
    // The id inside the signed answer decides; the one in the path, when there is one, must equal
    // it, so an answer cannot be posted under another request's path.
    if (!id.is_string() || (idDelPercorso && qs(id.get<std::string>()) != *idDelPercorso))
        throw ErroreHttp(400, QStringLiteral("la risposta non nomina la richiesta a cui risponde"));
    // Required here because messaggioGestito and storicoDellEsito read dati["esito"] without
    // checking.
    if (!membro(dati, "esito").is_string())
        throw ErroreHttp(400, QStringLiteral("risposta senza \"esito\""));

    const QString idPendente = qs(id.get<std::string>());
    Pendente* p = nullptr;
    // The answer lands only while the request is open, not expired and judged
    // on the ledger as it stands; a change by another process meanwhile means
    // looking again, a few times at most.
    for (int tentativo = 0;; ++tentativo) {
        // Looked up again at each round, as sincronizza at the end of the previous one may have
        // changed the entries.
        p = m_pendenti.trova(idPendente);
        // The types must match too: a "store-result" that names an access request gets the 404.
        if (!p || p->tipo != QLatin1String(forma.pendente))
            throw ErroreHttp(404, QStringLiteral("richiesta sconosciuta o già scaduta"));
        // Not a mere repeat of the check above: from the second round on, the ledger just folded
        // may have removed this device.
        if (!stato().dispositivi().contiene(dispositivo))
            throw ErroreHttp(403, QStringLiteral("questo dispositivo non è nel gruppo"));
        if (!destinatariDi(*p).contains(dispositivo))
            throw ErroreHttp(403, QStringLiteral("questo dispositivo non può rispondere a questa richiesta"));
        const qint64 t = adesso();
        // aperto() alone does not tell that time is up, so a late entry is first marked by
        // controllaScadenze, which must leave it in place as `p` is read right after. With `scade`
        // 1000, an answer at 999 goes on and one at 1000 gets the 410.
        if (p->aperto() && t >= p->scade)
            controllaScadenze();
        if (p->scaduto())
            throw ErroreHttp(410, QStringLiteral("richiesta scaduta"));
        if (!p->aperto()) {
            // The same device sending the same answer again (its reply was lost): done already.
            if (p->da == dispositivo && p->esito && *p->esito == busta)
                return Json::object();
            throw ErroreHttp(409, QStringLiteral("un altro dispositivo ha già risposto"));
        }
        // Passes the point of the ledger on which the checks above were made. A refusal means they
        // may no longer hold, so they all run again after folding the ledger.
        if (m_pendenti.chiudi(*p, busta, dispositivo, t, m_registro.ultimo()))
            break;
        if (tentativo >= 8)
            throw ErroreHttp(503, QStringLiteral("richiesta contesa: riprova"));
        sincronizza();
    }

    const QString da = nomeDispositivo(dispositivo);
    // The device that answered is left out of the push, as it knows already, but stays in `chi` so
    // that its history has the event too.
    const QStringList chi = destinatariDi(*p);
    QStringList altri = chi;
    altri.removeAll(dispositivo);
    m_sportello.invia(altri, messaggioGestito(*p, dati, da));
    annuncia(TraProcessi::Cosa::Esito, p->id);
    storicoDellEsito(*p, dati, da, chi);
    // Comes last, so a host that was waiting is told only after the devices' push and the history
    // line have been handed over.
    concludi(p->id);
    return Json::object();
}

Json Postino::messaggioGestito(const Pendente& p, const Json& dati, const QString& da) const
{
    // Goes back from the pending type to that of its answer: "amend" becomes "amend-result", while
    // "richiesta" is answered by "risposta" and needs its own case.
    const Forma forma = formaDi(p.tipo == QLatin1String("richiesta") ? QStringLiteral("risposta")
                                                                     : p.tipo + QStringLiteral("-result"));
    Json m{{"tipo", forma.gestito}, {forma.campoGestito, u8(p.id)}, {"esito", dati["esito"]}};
    if (!da.isEmpty())
        m["da"] = u8(da);
    if (p.tipo == QLatin1String("richiesta") && membro(dati, "modo").is_string())
        m["modo"] = dati["modo"];
    return m;
}

// For an access request both the entry asked for and the one the answer names are recorded. For a
// store or an amend the answer's "voce" takes the place of the requested one, which serves only
// when the answer gives no text.
void Postino::storicoDellEsito(const Pendente& p, const Json& dati, const QString& da, const QStringList& chi)
{
    const Json nota = testoOppureNull(membro(dati, "nota"));
    if (p.tipo == QLatin1String("richiesta"))
        m_storico.registra(adesso(), QStringLiteral("risposta"),
                           Json{{"host", u8(nomeHost(p.host))},
                                {"voce", u8(p.voce())},
                                {"consegnata", testoOppureNull(membro(dati, "voce"))},
                                {"esito", dati["esito"]},
                                {"modo", testoOppureNull(membro(dati, "modo"))},
                                {"da", u8(da)}},
                           chi);
    else if (p.tipo == QLatin1String("proposta"))
        m_storico.registra(adesso(), QStringLiteral("proposta-esito"),
                           Json{{"esito", dati["esito"]}, {"da", u8(da)}, {"nota", nota}}, chi);
    else
        m_storico.registra(
            adesso(), p.tipo + QStringLiteral("-esito"),
            Json{{"voce", membro(dati, "voce").is_string() ? dati["voce"] : Json(u8(p.voce()))},
                 {"raccolta", testoOppureNull(membro(dati, "raccolta"))},
                 {"esito", dati["esito"]},
                 {"da", u8(da)},
                 {"nota", nota}},
            chi);
}

// The envelope is opened once; each round repeats only what depends on the ledger, that is the
// fold and the judgement in depositaSulRegistro.
Json Postino::deposita(const Json& corpo)
{
    const Json& busta = bustaDi(corpo);
    const Json dati = apriBusta(busta, QStringLiteral("deposito"));
    for (int tentativo = 0;; ++tentativo) {
        sincronizza();
        switch (depositaSulRegistro(busta, dati)) {
        case Depositi::Esito::Messo:
            return Json::object();
        case Depositi::Esito::PiuRecente:
            throw ErroreHttp(409, QStringLiteral("c'è già un deposito più recente per questo permesso"));
        case Depositi::Esito::RegistroMosso:
            // Judged on a ledger another process has since added to: judge again.
            if (tentativo >= 8)
                throw ErroreHttp(503, QStringLiteral("registro conteso: riprova"));
            break;
        }
    }
}

Depositi::Esito Postino::depositaSulRegistro(const Json& busta, const Json& dati)
{
    const QString dispositivo = testoDi(membro(busta, "chiave"));
    // Null both for a device outside the group and for one with no person standing behind it, so
    // the two get the same 403.
    const Persona* persona =
        stato().dispositivi().contiene(dispositivo) ? stato().personaDi(dispositivo) : nullptr;
    if (!persona)
        throw ErroreHttp(403, QStringLiteral("questo dispositivo non è nel gruppo"));
    const Permesso* permesso = stato().permessoValido(testoDi(membro(dati, "permesso")));
    // Permissions for a store take no deposits and are answered as if unknown.
    if (!permesso || permesso->store())
        throw ErroreHttp(404, QStringLiteral("permesso sconosciuto o non più valido"));
    // Depositing asks for the same right as approving: the device's person must be able to approve
    // the entry the permission names.
    if (!stato().puoApprovare(persona->email, permesso->voce))
        throw ErroreHttp(403, QStringLiteral("questo dispositivo non può depositare per questo permesso"));
    if (testoDi(membro(dati, "voce")) != permesso->voce)
        throw ErroreHttp(400, QStringLiteral("il deposito è di un'altra voce"));
    // Compares the key the deposit states with the one in the permission. The seal stays closed to
    // the relay, which only requires it to be a text.
    if (testoDi(membro(dati, "busta_pub")) != permesso->bustaPub)
        throw ErroreHttp(400, QStringLiteral("il deposito non è sigillato per il soggetto del permesso"));
    const std::optional<qint64> creato = interoDi(membro(dati, "creato"));
    if (!membro(dati, "sigillo").is_string() || !creato)
        throw ErroreHttp(400, QStringLiteral("deposito senza sigillo o senza \"creato\""));
    const qint64 t = adesso();
    if (*creato < t - m_opzioni.finestraOrologio || *creato > t + m_opzioni.finestraOrologio)
        throw ErroreHttp(400,
                         QStringLiteral("deposito fuori tempo: controlla l'orologio di questo dispositivo"));
    // `creato` lets the store refuse a deposit older than the one it holds, and ultimo() names the
    // ledger this was judged on, so that RegistroMosso can send deposita round again.
    return m_depositi.metti(permesso->id, busta, *creato, m_registro.ultimo());
}

} // namespace serrapasso
