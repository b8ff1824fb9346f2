// Bursts: the access requests of one agent session on one host that wait
// together are one notification, whose actions decide exactly what it lists.

#include "app_stato/raffiche.h"
#include "notifiche.h"

#include <QPointer>

namespace serrapasso {

void Notifiche::_richiestaArrivata(const RichiestaInArrivo& r, const GruppoApp* gruppo)
{
    _ricorda(r.id, r.scade);
    const std::optional<Raffica> raffica =
        gruppo && gruppo->motore ? rafficaDi(*gruppo->motore, r.id) : std::nullopt;
    if (!raffica) {
        _mostra(notificaRichiesta(r, _contesto(gruppo)));
        return;
    }
    _aggiornaRaffica(gruppo, r.host, r.sessione);
}

void Notifiche::_richiestaGestita(const QString& id)
{
    m_promemoria.remove(id);
    _ritira(id);
    const QString chiave = m_rafficaDi.take(id);
    const auto it = m_raffiche.constFind(chiave);
    if (chiave.isEmpty() || it == m_raffiche.cend())
        return;
    const RafficaMostrata r = *it;
    _aggiornaRaffica(r.gruppo, r.host, r.sessione);
}

void Notifiche::_aggiornaRaffica(const GruppoApp* gruppo, const QString& host, const QString& sessione)
{
    const QString suaChiave = chiaveNotificaRaffica(host, sessione);
    // Decided together: redrawn once, when all are answered.
    if (m_rafficheInDecisione.contains(suaChiave))
        return;
    // The group may have gone meanwhile: only one still held counts.
    bool vivo = false;
    for (const auto& g : m_app.gruppi())
        vivo = vivo || g.get() == gruppo;
    QList<const RichiestaInArrivo*> attesa;
    if (vivo && gruppo->motore)
        for (const auto& [id, r] : gruppo->motore->richieste())
            if (r.host == host && r.sessione == sessione)
                attesa.append(&r);

    const auto precedente = m_raffiche.constFind(suaChiave);
    if (precedente != m_raffiche.cend())
        for (const QString& id : precedente->ids)
            m_rafficaDi.remove(id);
    if (attesa.size() < 2) {
        // Back to one (or none): the burst goes and the one left is shown as itself.
        if (precedente == m_raffiche.cend())
            return;
        m_raffiche.remove(suaChiave);
        _ritira(suaChiave);
        if (attesa.size() == 1)
            _mostra(notificaRichiesta(*attesa.front(), _contesto(gruppo)));
        return;
    }
    RafficaMostrata mostrata{gruppo, host, sessione, {}};
    for (const RichiestaInArrivo* r : std::as_const(attesa)) {
        mostrata.ids.append(r->id);
        m_rafficaDi.insert(r->id, suaChiave);
        _ritira(r->id); // its single notification, when it had one
    }
    m_raffiche.insert(suaChiave, mostrata);
    _mostra(notificaRaffica(attesa, _contesto(gruppo)));
}

QCoro::Task<> Notifiche::_decidiTutte(QString chiave, QStringList elenco, Scelta scelta)
{
    QPointer<Notifiche> vivo(this);
    // The bursts the list belongs to, found before anything is decided.
    QSet<QString> chiavi;
    for (const QString& id : std::as_const(elenco))
        if (const QString k = m_rafficaDi.value(id); !k.isEmpty())
            chiavi.insert(k);
    if (!chiave.isEmpty())
        chiavi.insert(chiave);
    for (const QString& k : std::as_const(chiavi))
        m_rafficheInDecisione.insert(k);
    const QStringList decise = co_await m_app.decidiTutte(elenco, scelta);
    if (!vivo)
        co_return;
    for (const QString& k : std::as_const(chiavi)) {
        m_rafficheInDecisione.remove(k);
        const auto it = m_raffiche.constFind(k);
        if (it == m_raffiche.cend())
            continue;
        const RafficaMostrata r = *it;
        // What is left (a limit forbade the choice, or it came meanwhile) is listed again.
        _aggiornaRaffica(r.gruppo, r.host, r.sessione);
    }
    // Refused by the verification: the burst's card lets the person try there.
    if (decise.isEmpty() && scelta.modo != QLatin1String("rifiuta") && m_app.improntaApprovazioni() &&
        m_aperture.apriRaffica)
        for (const QString& id : std::as_const(elenco))
            if (m_app.gruppoDiRichiesta(id)) {
                m_aperture.apriRaffica(id);
                break;
            }
}

} // namespace serrapasso
