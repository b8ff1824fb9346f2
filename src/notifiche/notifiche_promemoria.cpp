// Reminders: a request, store or amend that still waits at half its time,
// and whose notification is gone (expired or dismissed), is shown once more.

#include "app_stato/raffiche.h"
#include "notifiche.h"

namespace serrapasso {

// Keeps, for each item's key, the moment at which a reminder is due, and checks them on a shared
// one-second timer. _ricorda adds an item and wakes the timer, _controllaPromemoria rebuilds the
// current text through _testoAttuale and shows it, and the timer stops once nothing is left to
// remind. The text is built anew each time, so a request that has since joined a burst is reminded
// as that burst.
void Notifiche::_ricorda(const QString& chiave, qint64 scade)
{
    // A repeated event neither moves the moment nor allows a second reminder.
    if (m_promemoria.contains(chiave))
        return;
    const qint64 adesso = m_ora->adesso();
    // Arriving at 1000 and expiring at 1600, an item is due at 1300; one already expired is due at
    // the next tick.
    m_promemoria.insert(chiave, {adesso + std::max<qint64>(0, scade - adesso) / 2, false});
    if (!m_sveglia.isActive())
        m_sveglia.start();
}

std::optional<TestoNotifica> Notifiche::_testoAttuale(const QString& chiave) const
{
    if (chiave.startsWith(QLatin1String("store:"))) {
        const QString id = chiave.mid(6);
        const GruppoApp* g = m_app.gruppoDiStore(id);
        const StoreInArrivo* s = g && g->motore ? g->motore->store().trova(id) : nullptr;
        return s ? std::optional(notificaStore(*s, _contesto(g))) : std::nullopt;
    }
    if (chiave.startsWith(QLatin1String("amend:"))) {
        const QString id = chiave.mid(6);
        const GruppoApp* g = m_app.gruppoDiAmend(id);
        const AmendInArrivo* a = g && g->motore ? g->motore->amend().trova(id) : nullptr;
        return a ? std::optional(notificaAmend(*a, _contesto(g))) : std::nullopt;
    }
    const GruppoApp* g = m_app.gruppoDiRichiesta(chiave);
    const RichiestaInArrivo* r = g && g->motore ? g->motore->richieste().trova(chiave) : nullptr;
    if (!r)
        return std::nullopt;
    // The text then carries the burst's key, not the one asked for, so callers must look at
    // testo->chiave.
    if (const std::optional<Raffica> raffica = rafficaDi(*g->motore, chiave)) {
        QList<const RichiestaInArrivo*> tutte;
        for (const QString& id : raffica->ids)
            tutte.append(g->motore->richieste().trova(id));
        return notificaRaffica(tutte, _contesto(g));
    }
    return notificaRichiesta(*r, _contesto(g));
}

void Notifiche::_controllaPromemoria()
{
    const qint64 adesso = m_ora->adesso();
    // Removed after the loop, since removing from the hash here would upset the iteration.
    QStringList finiti;
    for (auto it = m_promemoria.begin(); it != m_promemoria.end(); ++it) {
        if (it->fatto || adesso < it->meta)
            continue;
        const std::optional<TestoNotifica> testo = _testoAttuale(it.key());
        if (!testo) {
            finiti.append(it.key()); // settled meanwhile
            continue;
        }
        // Still on screen (its own, or its burst's): nothing to remind yet.
        if (m_perChiave.contains(testo->chiave) || m_inVolo.contains(testo->chiave))
            continue;
        // Marked before showing, so closing the reminder does not bring another.
        it->fatto = true;
        // A burst is reminded once for all it lists.
        for (const QString& id : testo->elenco)
            if (auto altro = m_promemoria.find(id); altro != m_promemoria.end())
                altro->fatto = true;
        _mostra(promemoria(*testo));
    }
    for (const QString& chiave : std::as_const(finiti))
        m_promemoria.remove(chiave);
    bool attesa = false;
    for (const Promemoria& p : std::as_const(m_promemoria))
        attesa = attesa || !p.fatto;
    if (!attesa)
        m_sveglia.stop();
}

} // namespace serrapasso
