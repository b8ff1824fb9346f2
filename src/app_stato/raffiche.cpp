/*
 * Groups the engine's pending requests by host and session, either all at once or starting from
 * one request, and tests a single request against a choice. Nothing is kept between calls: each
 * grouping is worked out again from motore.richieste().
 */
#include "raffiche.h"

#include <QHash>

namespace serrapasso {

QString chiaveRaffica(const QString& host, const QString& sessione)
{
    return host + u'|' + sessione;
}

QString chiaveRaffica(const RichiestaInArrivo& r)
{
    return chiaveRaffica(r.host, r.sessione);
}

QList<Raffica> raffiche(const Motore& motore)
{
    QList<Raffica> tutte;
    // Holds positions in `tutte`, not references, because appending may move the elements.
    QHash<QString, qsizetype> posto;
    for (const auto& [id, r] : motore.richieste()) {
        const QString chiave = chiaveRaffica(r);
        const auto it = posto.constFind(chiave);
        if (it == posto.cend()) {
            posto.insert(chiave, tutte.size());
            tutte.append({r.host, r.sessione, {id}});
        } else {
            tutte[*it].ids.append(id);
        }
    }
    // Removed only at the end, since an earlier removal would shift the positions held in `posto`.
    // Requests 1, 2, 3 with keys A, B, A leave one burst, A with ids 1 and 3.
    tutte.removeIf([](const Raffica& r) { return r.ids.size() < 2; });
    return tutte;
}

std::optional<Raffica> rafficaDi(const Motore& motore, const QString& id)
{
    const RichiestaInArrivo* r = motore.richieste().trova(id);
    if (!r)
        return std::nullopt;
    Raffica raffica{r->host, r->sessione, {}};
    // The scan meets `id` itself too, so a lone request counts one and gives no burst.
    for (const auto& [altro, suo] : motore.richieste())
        if (suo.host == r->host && suo.sessione == r->sessione)
            raffica.ids.append(altro);
    if (raffica.ids.size() < 2)
        return std::nullopt;
    return raffica;
}

bool ammette(const RichiestaInArrivo& r, const Scelta& scelta, qint64 adesso)
{
    return ammessa(scelta, FattiRichiesta{r.errore, r.limite, r.campi, adesso});
}

} // namespace serrapasso
