/*
 * Performs one GET under two limits: a byte cap that limitaRisposta enforces while data arrives,
 * and a deadline on the whole exchange kept by a local timer. Either one ends the transfer by
 * aborting the reply, so the single co_await resumes in each case and the code after it works out
 * which outcome it was.
 */
#include "get_limitato.h"

#include "core/comune/risposta_limitata.h"
#include "core/comune/testi_errore.h"
#include "core/proto/errore_protocollo.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QTimer>

namespace serrapasso {

QCoro::Task<RispostaGet> getLimitato(QNetworkAccessManager* rete, QUrl indirizzo, qint64 massimo,
                                     std::chrono::milliseconds termine)
{
    QNetworkReply* risposta = rete->get(QNetworkRequest(indirizzo));
    limitaRisposta(risposta, massimo);
    QTimer scadenza;
    scadenza.setSingleShot(true);
    QObject::connect(&scadenza, &QTimer::timeout, risposta, &QNetworkReply::abort);
    scadenza.start(termine);
    co_await risposta;
    // A single-shot timer turns inactive once it has fired, so this must be read before stop(),
    // which would make every answer look late.
    const bool scaduta = !scadenza.isActive();
    scadenza.stop();
    risposta->deleteLater();
    if (scaduta)
        throw ErroreProtocollo(QStringLiteral("postino non raggiungibile: nessuna risposta intera in ") +
                               QString::number(termine.count()) + QStringLiteral(" ms"));
    RispostaGet letta;
    // Read before the status check, so that a reply cut for its size reports that and not an
    // unreachable relay.
    letta.corpo = leggiLimitata(risposta);
    const QVariant codice = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!codice.isValid())
        throw ErroreProtocollo(QStringLiteral("postino non raggiungibile: ") + testoRete(risposta->error()));
    letta.stato = codice.toInt();
    co_return letta;
}

} // namespace serrapasso
