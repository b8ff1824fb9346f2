/*
 * Serialises a JSON value and posts it from a heap buffer tied to the reply.
 */
#include "post_json.h"

#include <QBuffer>

namespace serrapasso {

QNetworkReply* postJson(QNetworkAccessManager& rete, QNetworkRequest richiesta, const Json& corpo)
{
    richiesta.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    auto* buffer = new QBuffer;
    buffer->setData(QByteArray::fromStdString(corpo.dump()));
    buffer->open(QIODevice::ReadOnly);
    QNetworkReply* risposta = rete.post(richiesta, buffer);
    // post() reads the buffer while sending, after this function has returned, so the reply must
    // own it.
    buffer->setParent(risposta);
    return risposta;
}

} // namespace serrapasso
