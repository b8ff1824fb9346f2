#pragma once

#include <chrono>
#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

class QNetworkAccessManager;

namespace serrapasso {

// A relay's answer to a plain GET: its status and body.
struct RispostaGet
{
    int stato = 0;
    QByteArray corpo;
};

// A GET whose answer may bring at most `massimo` bytes and must arrive whole
// within `termine` (a server that trickles a byte at a time keeps nobody
// waiting). No answer at all raises ErroreProtocollo "postino non
// raggiungibile: …"; a body cut short, ErroreRete.
QCoro::Task<RispostaGet> getLimitato(QNetworkAccessManager* rete, QUrl indirizzo, qint64 massimo,
                                     std::chrono::milliseconds termine);

} // namespace serrapasso
