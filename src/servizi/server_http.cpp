/*
 * Bridges Qt's abstract HTTP server to a single rispondi method: the request goes in, a
 * RispostaHttp comes back, and a responder writes it to the socket before handleRequest returns.
 */
#include "server_http.h"

#include <QHttpServerResponder>

namespace serrapasso {

QByteArray metodoDi(const QHttpServerRequest& richiesta)
{
    switch (richiesta.method()) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "ALTRO";
    }
}

bool ServerHttp::handleRequest(const QHttpServerRequest& richiesta, QTcpSocket* socket)
{
    RispostaHttp risposta;
    try {
        // Only the computation is guarded: an exception derived from std::exception becomes a 500
        // whose JSON message includes its text, so clients see what rispondi throws.
        risposta = rispondi(richiesta);
    } catch (const std::exception& e) {
        risposta = RispostaHttp::json(Json{{"message", std::string("errore interno: ") + e.what()}}, 500);
    }
    QHttpServerResponder responder = makeResponder(richiesta, socket);
    responder.write(risposta.corpo, risposta.tipo,
                    static_cast<QHttpServerResponder::StatusCode>(risposta.stato));
    // True even after a 500, since an answer has been written; false would make Qt call
    // missingHandler for the same request.
    return true;
}

void ServerHttp::missingHandler(const QHttpServerRequest& richiesta, QTcpSocket* socket)
{
    makeResponder(richiesta, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace serrapasso
