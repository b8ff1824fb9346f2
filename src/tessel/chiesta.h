#pragma once

#include "host_tessel.h"

namespace serrapasso {

// Asks the group for fields of one item and returns them, opened: the
// request signed with this session (and the token proof when a token for the
// item is known), the answer checked against the ledger this computer folds
// itself, the seal opened with the session's or the token's key, a new
// token kept. Refusal and expiry raise ErroreTessel with their exit codes.
QCoro::Task<Json> chiediValori(HostTessel& host, QString voce, QStringList campi, QString motivo);

} // namespace serrapasso
