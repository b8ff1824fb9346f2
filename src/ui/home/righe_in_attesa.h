#pragma once

#include "app_stato/nomi_visibili.h"
#include "core/motore/motore.h"

#include <QList>
#include <QString>

namespace serrapasso {

// One row of the home screen's pending list, as text: what the row shows is
// decided here, without widgets, so it is tested on hand-built items.
struct RigaInAttesa
{
    QString tipo; // "proposta", "abbinamento", "amend", "store", "richiesta", "raffica"
    QString id;
    QString icona;  // a meaning for icon()
    QString titolo; // outside text made plain already
    QString sottotitolo;
    QString evidenza;      // "", "contenitore-terziario", "contenitore-secondario"
    bool conferma = false; // a pairing this person may confirm
};

// Everything that waits in one engine, in the home screen's order: proposals
// and pairings in arrival order, then amends, stores and access requests,
// each sorted by expiry, earliest first. The requests of one burst are one
// row, in the place of its earliest.
QList<RigaInAttesa> righeInAttesa(const Motore& motore);

// The row of one item.
RigaInAttesa rigaProposta(const Proposta& p, const Stato& stato);
RigaInAttesa rigaAbbinamento(const Abbinamento& a, const Stato& stato, bool puoConfermare);
RigaInAttesa rigaAmend(const AmendInArrivo& a, const Stato& stato);
RigaInAttesa rigaStore(const StoreInArrivo& s, const Stato& stato);
RigaInAttesa rigaRichiesta(const RichiestaInArrivo& q, const Stato& stato);
// A burst's row (its requests in the order listed): its id is the first request's.
RigaInAttesa rigaRaffica(const QList<const RichiestaInArrivo*>& richieste, const Stato& stato);

// The text of the empty list.
QString testoNessunaRichiesta(bool titolare);

} // namespace serrapasso
