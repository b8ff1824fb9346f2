/*
 * Turns a kind and an id into the decision card of a waiting item and puts that card on the
 * navigator. The group owning the item is looked up first, then the item in that group's engine,
 * and the matching card gets its own copy of what it shows. If either lookup fails, no card is
 * made and the caller is told so. Once shown, the card is taken away through its chiusa signal.
 */
#include "apri_scheda.h"

#include "app_stato/app_stato.h"
#include "app_stato/raffiche.h"
#include "l10n/lingua.h"
#include "scheda_abbinamento.h"
#include "scheda_amend.h"
#include "scheda_proposta.h"
#include "scheda_raffica.h"
#include "scheda_richiesta.h"
#include "scheda_store.h"
#include "ui/navigatore.h"

#include <QLocale>
#include <QPointer>

namespace serrapasso {

namespace {

// A single request and a burst share one lookup, because a burst is addressed by the id of one of
// its requests. An unknown kind gives null, which creaScheda turns into no card.
GruppoApp* gruppoDi(AppStato& app, const QString& tipo, const QString& id)
{
    if (tipo == QLatin1String("richiesta") || tipo == QLatin1String("raffica"))
        return app.gruppoDiRichiesta(id);
    if (tipo == QLatin1String("store"))
        return app.gruppoDiStore(id);
    if (tipo == QLatin1String("amend"))
        return app.gruppoDiAmend(id);
    if (tipo == QLatin1String("proposta"))
        return app.gruppoDiProposta(id);
    if (tipo == QLatin1String("abbinamento"))
        return app.gruppoDiAbbinamento(id);
    return nullptr;
}

} // namespace

SchedaDecisione* creaScheda(AppStato& app, const QString& tipo, const QString& id, const Testi& testi)
{
    GruppoApp* g = gruppoDi(app, tipo, id);
    // A group can be present without an engine, and then nothing can be looked up in it.
    if (!g || !g->motore)
        return nullptr;
    const Motore& m = *g->motore;
    if (tipo == QLatin1String("richiesta"))
        if (const RichiestaInArrivo* r = m.richieste().trova(id))
            return new SchedaRichiesta(app, *g, *r, testi);
    // A burst by any request it lists; one left alone is shown as itself.
    if (tipo == QLatin1String("raffica")) {
        const std::optional<Raffica> raffica = rafficaDi(m, id);
        if (!raffica) {
            const RichiestaInArrivo* r = m.richieste().trova(id);
            return r ? new SchedaRichiesta(app, *g, *r, testi) : nullptr;
        }
        // The burst card receives its own list of requests, copied here, so it does not point into
        // the engine's pending items.
        QList<RichiestaInArrivo> richieste;
        for (const QString& suo : raffica->ids)
            richieste.append(*m.richieste().trova(suo));
        return new SchedaRaffica(app, *g, std::move(richieste), testi);
    }
    if (tipo == QLatin1String("store"))
        if (const StoreInArrivo* s = m.store().trova(id))
            return new SchedaStore(app, *g, *s, testi);
    if (tipo == QLatin1String("amend"))
        if (const AmendInArrivo* a = m.amend().trova(id))
            return new SchedaAmend(app, *g, *a, testi);
    if (tipo == QLatin1String("proposta"))
        if (const Proposta* p = m.proposte().trova(id))
            return new SchedaProposta(app, *g, *p);
    // Only for whoever may confirm it: the card's codes are its one way to decide.
    if (tipo == QLatin1String("abbinamento"))
        if (const Abbinamento* a = m.abbinamenti().trova(id); a && m.puoConfermare(*a))
            return new SchedaAbbinamento(app, *g, *a);
    return nullptr;
}

bool apriScheda(Navigatore& navigatore, AppStato& app, const QString& tipo, const QString& id)
{
    SchedaDecisione* carta =
        creaScheda(app, tipo, id, Testi::di(linguaScelta(app.lingua(), QLocale().uiLanguages())));
    if (!carta)
        return false;
    // Cannot be null here, since creaScheda has just found the same group for the same kind and
    // id.
    GruppoApp* gruppo = gruppoDi(app, tipo, id);
    if (app.attivo() != gruppo)
        app.rendiAttivo(gruppo);
    QPointer<Navigatore> nav(&navigatore);
    // Connected before the card is pushed, so a close cannot be missed. A card on top is left by
    // going back. One that is covered by another page, or no longer on the navigator, is only
    // scheduled for deletion, so the page the person is looking at stays. deleteLater matters
    // because the card is still emitting the signal at that moment.
    QObject::connect(carta, &SchedaDecisione::chiusa, &navigatore, [nav, carta] {
        if (nav && nav->currentWidget() == carta)
            nav->indietro();
        else
            carta->deleteLater();
    });
    navigatore.apri(carta);
    return true;
}

} // namespace serrapasso
