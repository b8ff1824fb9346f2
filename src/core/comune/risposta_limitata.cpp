/*
 * Caps a reply's size by watching its signals, and leaves the reason for an abort on the reply
 * itself as a dynamic property. leggiLimitata later turns that mark into an exception, so
 * limitaRisposta has to be called before the transfer runs.
 */
#include "risposta_limitata.h"

#include "errore_rete.h"

namespace serrapasso {

namespace {

constexpr const char* oltre = "serrapasso_oltre_limite";

} // namespace

void limitaRisposta(QNetworkReply* risposta, qint64 massimo)
{
    const auto controlla = [risposta, massimo](qint64 ricevuti, qint64 annunciati) {
        // An unknown total is announced as -1 and passes; exactly massimo bytes pass too.
        if (ricevuti > massimo || annunciati > massimo) {
            // Marked before abort(), which can finish the reply at once.
            risposta->setProperty(oltre, massimo);
            risposta->abort();
        }
    };
    QObject::connect(risposta, &QNetworkReply::downloadProgress, risposta, controlla);
    QObject::connect(risposta, &QNetworkReply::metaDataChanged, risposta, [risposta, controlla] {
        const QVariant lunghezza = risposta->header(QNetworkRequest::ContentLengthHeader);
        if (lunghezza.isValid())
            controlla(0, lunghezza.toLongLong());
    });
}

QByteArray leggiLimitata(QNetworkReply* risposta)
{
    const QVariant massimo = risposta->property(oltre);
    if (massimo.isValid())
        throw ErroreRete(QStringLiteral("risposta troppo grande (oltre %1 byte)").arg(massimo.toLongLong()));
    return risposta->readAll();
}

} // namespace serrapasso
