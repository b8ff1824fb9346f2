/*
 * Plain and TLS servers that pass each accepted descriptor through the connection guard before the
 * HTTP layer sees a socket. Both wait for the guard to name the client, build the socket, set its
 * peer and have it admitted. The TLS server also holds the socket back until its handshake ends.
 */
#include "server_sorvegliato.h"

#include <QSslSocket>

namespace serrapasso {

ServerTcpSorvegliato::ServerTcpSorvegliato(GuardiaConnessioni* guardia, QObject* genitore)
    : QTcpServer(genitore)
    , m_guardia(guardia)
{}

void ServerTcpSorvegliato::incomingConnection(qintptr descrittore)
{
    m_guardia->attendiOrigine(
        descrittore, this,
        [this](qintptr d, const QHostAddress& indirizzo, quint16 porta) { accogliDa(d, indirizzo, porta); });
}

void ServerTcpSorvegliato::accogliDa(qintptr descrittore, const QHostAddress& indirizzo, quint16 porta)
{
    auto* socket = new SocketDietroProxy<QTcpSocket>(this);
    if (!socket->setSocketDescriptor(descrittore)) {
        delete socket;
        return;
    }
    // After setSocketDescriptor, which fills in the peer from the descriptor and would overwrite
    // these, and before accogli, so that the limits count the client the balancer named.
    socket->impostaOrigine(indirizzo, porta);
    socket->nomina(m_guardia->nomeNuovo());
    if (!m_guardia->accogli(socket))
        return;
    addPendingConnection(socket); // the HTTP layer connects to it right here
    m_guardia->dopoIlServer(socket);
}

ServerSslSorvegliato::ServerSslSorvegliato(GuardiaConnessioni* guardia, QObject* genitore)
    : QSslServer(genitore)
    , m_guardia(guardia)
{}

void ServerSslSorvegliato::incomingConnection(qintptr descrittore)
{
    m_guardia->attendiOrigine(
        descrittore, this,
        [this](qintptr d, const QHostAddress& indirizzo, quint16 porta) { accogliDa(d, indirizzo, porta); });
}

void ServerSslSorvegliato::accogliDa(qintptr descrittore, const QHostAddress& indirizzo, quint16 porta)
{
    auto* socket = new SocketDietroProxy<QSslSocket>(this);
    socket->setSslConfiguration(sslConfiguration());
    if (!socket->setSocketDescriptor(descrittore)) {
        delete socket;
        return;
    }
    socket->impostaOrigine(indirizzo, porta);
    socket->nomina(m_guardia->nomeNuovo());
    if (!m_guardia->accogli(socket))
        return;
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        // Drops both handlers below: from here an error no longer deletes the socket from this
        // server, and encrypted cannot queue it twice.
        socket->disconnect(this);
        addPendingConnection(socket);
        m_guardia->dopoIlServer(socket);
    });
    // Before the handshake ends nothing has been queued for the HTTP layer, so a failed one must
    // be disposed of here. deleteLater because the socket is still emitting.
    connect(socket, &QSslSocket::errorOccurred, this, [socket] {
        if (!socket->isEncrypted())
            socket->deleteLater();
    });
    socket->startServerEncryption();
}

} // namespace serrapasso
