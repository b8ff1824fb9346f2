#pragma once

#include <QNetworkReply>

namespace serrapasso {

// What a reply from a server we do not control may bring before we stop
// reading: a size (announced or received) and a silence. Past the size the
// reply is aborted and `leggiLimitata` says why.
void limitaRisposta(QNetworkReply* risposta, qint64 massimo);

// The body of a finished reply, or ErroreRete when limitaRisposta cut it short.
QByteArray leggiLimitata(QNetworkReply* risposta);

// What a relay's answer may bring: far above any page of the ledger or answer it gives.
inline constexpr qint64 rispostaMassimaPostino = 16 * 1024 * 1024;

// How long a request may stay without a byte before it fails.
inline constexpr int silenzioMassimoMs = 30'000;

} // namespace serrapasso
