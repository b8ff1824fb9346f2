#pragma once

#include "host_tessel.h"

namespace serrapasso {

// Checks a request as the relay and the devices will, before it leaves:
// ErroreTessel with the rule's sentence, so an agent never waits for a
// request that everyone drops.
void controllaChiesta(const QString& voce, const QStringList& campi, const QString& motivo);

// The values of one item as they arrived, and the item's own name.
struct ValoriVoce
{
    Json campi;
    QString voce;          // the name of the item found, as the answer or deposit names it
    bool mancante = false; // a deposit saying its item is no longer in the vault
};

// Asks the group for fields of one item and returns them, opened: the
// request signed with this session (and the token proof when a token for the
// item is known and still in force), the answer checked against the ledger
// this computer folds itself, the seal opened with the session's or the
// token's key, a new token kept. Refusal and expiry raise ErroreTessel with
// their exit codes. `contesto` is kept for `tessel attendi` while waiting.
// A text for which an item's own name was found before is asked by that
// name (so a permission's deposit can answer it); a kept name whose item is
// gone is dropped and the text asked as given. The name found is kept.
QCoro::Task<ValoriVoce> chiediValori(HostTessel& host, QString voce, QStringList campi, QString motivo,
                                     Json contesto);

// The values of an answered request `id`, checked as above; for a wait
// taken up again.
QCoro::Task<ValoriVoce> valoriDellEsito(HostTessel& host, QString id, QString voce, QStringList campi,
                                        Json esito);

// Keeps (or drops, when they are the same) the item's own name found for the text asked.
void imparaNome(HostTessel& host, const QString& testo, const QString& nome);

} // namespace serrapasso
