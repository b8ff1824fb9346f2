#pragma once

#include "core/motore/motore.h"
#include "core/stato/scelta.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace serrapasso {

// An agent at work asks in bursts: the access requests of one agent session
// on one host that wait together are one decision for a person. Shared by the
// notifications, the home list and the burst card, so all three group alike.
struct Raffica
{
    QString host;     // the host's pub
    QString sessione; // the session envelope's id
    QStringList ids;  // in arrival order; the first one names the burst
};

// The text every grouping keys on: host and session.
QString chiaveRaffica(const QString& host, const QString& sessione);
QString chiaveRaffica(const RichiestaInArrivo& richiesta);

// The bursts of one engine, two requests or more each, in the order of their first request.
QList<Raffica> raffiche(const Motore& motore);

// The burst that lists `id` (two requests or more), else none.
std::optional<Raffica> rafficaDi(const Motore& motore, const QString& id);

// Whether a pending request admits `scelta` now (its limit, its problem, the fields it asks).
bool ammette(const RichiestaInArrivo& richiesta, const Scelta& scelta, qint64 adesso);

} // namespace serrapasso
