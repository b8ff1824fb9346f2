/*
 * Opens one TCP or TLS connection, sends the given bytes and reports what came back and whether
 * the connection ended. The scheme and the clear-text prefix choose how it is set up; from there
 * one polling loop serves all cases. Sleeps between polls keep the event loop turning, which the
 * sockets need to make progress.
 */
#include "connessione_grezza.h"

#include <memory>
#include <QCoroTimer>
#include <QSslSocket>
#include <QTcpSocket>

namespace serrapasso::prova {

// The port is taken straight from the address, so base must name one explicitly.
QCoro::Task<Grezzo> grezzo(QUrl base, QByteArray invia, std::chrono::milliseconds entro,
                           std::chrono::milliseconds leggiDopo, QByteArray inChiaroPrima, QHostAddress da)
{
    using namespace std::chrono;
    const bool tls = base.scheme() == QLatin1String("https");
    std::unique_ptr<QTcpSocket> socket;
    if (tls && inChiaroPrima.isEmpty()) {
        auto ssl = std::make_unique<QSslSocket>();
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->connectToHostEncrypted(base.host(), static_cast<quint16>(base.port()));
        socket = std::move(ssl);
    } else if (tls) {
        // A balancer's header, then the client's own TLS handshake.
        auto ssl = std::make_unique<QSslSocket>();
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->connectToHost(base.host(), static_cast<quint16>(base.port()));
        // Waits at most 200 times 10 ms, about 2 seconds. This comes before the deadline is set,
        // so it is not taken from `entro`.
        for (int i = 0; i < 200 && ssl->state() != QAbstractSocket::ConnectedState; ++i)
            co_await QCoro::sleepFor(milliseconds(10));
        // Written before encryption starts, so these bytes travel in the clear ahead of the
        // handshake.
        ssl->write(inChiaroPrima);
        ssl->startClientEncryption();
        socket = std::move(ssl);
    } else {
        socket = std::make_unique<QTcpSocket>();
        if (!da.isNull())
            socket->bind(da);
        socket->connectToHost(base.host(), static_cast<quint16>(base.port()));
        // Without TLS there is no handshake to keep apart, so the prefix simply becomes the start
        // of the data.
        invia.prepend(inChiaroPrima);
    }
    // Once 16 KiB are waiting, Qt stops taking data from the system; the system's own buffer then
    // fills and TCP holds the server back.
    if (leggiDopo > milliseconds(0))
        socket->setReadBufferSize(16 * 1024);
    const auto fine = steady_clock::now() + entro;
    // Connected (and encrypted), or already closed by the server.
    const auto pronto = [&] {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            return true;
        // The cast holds because both TLS branches above store a QSslSocket.
        return tls ? static_cast<QSslSocket*>(socket.get())->isEncrypted()
                   : socket->state() == QAbstractSocket::ConnectedState;
    };
    while (!pronto() && steady_clock::now() < fine)
        co_await QCoro::sleepFor(milliseconds(10));
    socket->write(invia);
    // This pause counts against the deadline: with `entro` at 5 s and `leggiDopo` at 2 s, at most
    // 3 s remain for reading. If it uses up all of `entro`, the loop below does not run and chiusa
    // stays false.
    co_await QCoro::sleepFor(leggiDopo);
    socket->setReadBufferSize(0); // from here, read whatever comes as fast as it comes
    Grezzo g;
    while (steady_clock::now() < fine) {
        // Read before looking at the state, so that bytes arriving together with the close are
        // kept.
        const QByteArray arrivati = socket->readAll();
        g.ricevuti += arrivati.size();
        // letto is only a sample of the start, while ricevuti goes on counting. The size is
        // checked before adding, so 4095 bytes held plus 4096 new ones can make 8191.
        if (g.letto.size() < 4096)
            g.letto += arrivati.left(4096);
        // A server that closes with our request unread resets the line: closed all the same.
        if (socket->state() == QAbstractSocket::UnconnectedState ||
            socket->error() != QAbstractSocket::UnknownSocketError) {
            g.chiusa = true;
            break;
        }
        co_await QCoro::sleepFor(milliseconds(20));
    }
    g.letto += socket->readAll().left(4096);
    co_return g;
}

} // namespace serrapasso::prova
