#pragma once

#include <chrono>
#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QUrl>

namespace serrapasso::prova {

struct Grezzo
{
    QByteArray letto;
    bool chiusa = false;
    qint64 ricevuti = 0;
};

// Raw bytes on a fresh connection (TLS for an https address); what comes back
// until the server closes it or `entro` passes. With `leggiDopo`, nothing is
// read before that long (the socket's buffer kept small), as a client that
// stopped reading. `inChiaroPrima` goes first, before any TLS (a balancer's
// header); `da` is the local address to connect from (plain TCP only).
QCoro::Task<Grezzo> grezzo(QUrl base, QByteArray invia, std::chrono::milliseconds entro,
                           std::chrono::milliseconds leggiDopo = std::chrono::milliseconds(0),
                           QByteArray inChiaroPrima = {}, QHostAddress da = {});

} // namespace serrapasso::prova
