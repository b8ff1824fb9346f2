#pragma once

#include "core/proto/json.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>

namespace serrapasso {

struct RispostaHttp
{
    int stato = 200;
    QByteArray corpo;
    QByteArray tipo = QByteArrayLiteral("application/json");

    static RispostaHttp json(const Json& dati, int stato = 200)
    {
        return {stato, QByteArray::fromStdString(dati.dump()), QByteArrayLiteral("application/json")};
    }
    // No body, so no JSON type: clients parse what says it is JSON.
    static RispostaHttp vuota(int stato = 200) { return {stato, {}, QByteArrayLiteral("text/plain")}; }
};

// An HTTP server whose one handler answers every request; the servers of our
// tests and demos route by themselves. A handler that throws answers 500.
class ServerHttp : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using QAbstractHttpServer::QAbstractHttpServer;

protected:
    virtual RispostaHttp rispondi(const QHttpServerRequest& richiesta) = 0;

    bool handleRequest(const QHttpServerRequest& richiesta, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& richiesta, QTcpSocket* socket) override;
};

// "GET", "POST", … of a request.
QByteArray metodoDi(const QHttpServerRequest& richiesta);

} // namespace serrapasso
