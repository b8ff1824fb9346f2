#pragma once

#include "guardia_connessioni.h"

#include <QSslServer>
#include <QTcpServer>

namespace serrapasso {

// Listening sockets whose connections are put under the guard before the
// HTTP layer sees them (QAbstractHttpServer::bind takes either). Behind a
// trusted balancer, a connection's peer is the client its PROXY header names,
// before the guard counts it or a request reads its remote address.
class ServerTcpSorvegliato : public QTcpServer
{
    Q_OBJECT

public:
    ServerTcpSorvegliato(GuardiaConnessioni* guardia, QObject* genitore = nullptr);

protected:
    void incomingConnection(qintptr descrittore) override;

private:
    void accogliDa(qintptr descrittore, const QHostAddress& indirizzo, quint16 porta);

    GuardiaConnessioni* m_guardia;
};

// The same over TLS: the guard watches the handshake too.
class ServerSslSorvegliato : public QSslServer
{
    Q_OBJECT

public:
    ServerSslSorvegliato(GuardiaConnessioni* guardia, QObject* genitore = nullptr);

protected:
    void incomingConnection(qintptr descrittore) override;

private:
    void accogliDa(qintptr descrittore, const QHostAddress& indirizzo, quint16 porta);

    GuardiaConnessioni* m_guardia;
};

} // namespace serrapasso
