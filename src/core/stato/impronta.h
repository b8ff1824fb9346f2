#pragma once

#include <QList>
#include <QString>

namespace serrapasso {

// What the relay and a device compare to know they hold the same ledger: the
// first 32 hex digits of SHA-256 over the applied sequence numbers joined by ",".
QString improntaVista(const QList<qint64>& seqs);

} // namespace serrapasso
