#pragma once

#include "host_tessel.h"

namespace serrapasso {

// Checks a request as the relay and the devices will, before it leaves:
// ErroreTessel with the rule's sentence, so an agent never waits for a
// request that everyone drops.
void controllaChiesta(const QString& voce, const QStringList& campi, const QString& motivo);

// Asks the group for fields of one item and returns them, opened: the
// request signed with this session (and the token proof when a token for the
// item is known and still in force), the answer checked against the ledger
// this computer folds itself, the seal opened with the session's or the
// token's key, a new token kept. Refusal and expiry raise ErroreTessel with
// their exit codes. `contesto` is kept for `tessel attendi` while waiting.
QCoro::Task<Json> chiediValori(HostTessel& host, QString voce, QStringList campi, QString motivo,
                               Json contesto);

// The values of an answered request `id`, checked as above; for a wait
// taken up again.
QCoro::Task<Json> valoriDellEsito(HostTessel& host, QString id, QString voce, QStringList campi, Json esito);

} // namespace serrapasso
