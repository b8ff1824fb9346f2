/*
 * Carries requests to the relay over HTTP and turns each reply into a status and a JSON object.
 * get and post build their request through richiesta, which applies the command's deadline, and
 * hand the reply to leggi, which waits for it and parses it. A relay that cannot be reached raises
 * an exception, while an HTTP refusal comes back as a value the caller can pass to richiedi200.
 */
#include "postino_host.h"

#include "core/comune/post_json.h"
#include "core/comune/risposta_limitata.h"
#include "core/comune/testi_errore.h"
#include "core/proto/base64url.h"
#include "errore_tessel.h"
#include "testo_esterno.h"

#include <algorithm>
#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <sodium.h>

namespace serrapasso {

namespace {

// Above the longest wait a long poll asks the relay for.
constexpr int silenzioTessel = 90'000;

QCoro::Task<RispostaRelay> leggi(QNetworkReply* risposta)
{
    limitaRisposta(risposta, rispostaMassimaPostino);
    co_await risposta;
    // The reply is freed only once control returns to the event loop. No co_await follows, so the
    // reads below still have a live object.
    risposta->deleteLater();
    const QByteArray corpo = leggiLimitata(risposta);
    // Qt reports statuses such as 403 as errors too. Only an error without any HTTP status means
    // the relay was not reached; the rest go back to the caller with their body.
    if (risposta->error() != QNetworkReply::NoError &&
        !risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw ErroreRetePostino(QStringLiteral("postino non raggiungibile: ") + testoRete(risposta->error()));
    RispostaRelay r;
    r.stato = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An empty body counts as {}, so an answer with a status alone passes the object check below.
    r.corpo = corpo.isEmpty() ? Json::object() : leggiJsonOScarta(corpo);
    if (!r.corpo.is_object())
        throw ErroreTessel(QStringLiteral("il postino risponde ") + QString::number(r.stato) +
                           QStringLiteral(" con qualcosa che non è JSON"));
    co_return r;
}

} // namespace

QNetworkRequest PostinoHost::richiesta(const QString& percorso) const
{
    if (m_termine.hasExpired())
        throw ErroreTessel(QStringLiteral("tempo del comando finito"), ErroreTessel::scaduta);
    QNetworkRequest r(QUrl(m_base + percorso));
    // Milliseconds, at least 1 because 0 would switch the timeout off: 20 s left gives 20000, ten
    // minutes left gives 90000. A deadline without end reports -1 as its remaining time, which the
    // clamp would turn into 1, hence the separate branch.
    r.setTransferTimeout(m_termine.isForever() ? silenzioTessel
                                               : static_cast<int>(std::clamp<qint64>(
                                                     m_termine.remainingTime(), 1, silenzioTessel)));
    return r;
}

QCoro::Task<RispostaRelay> PostinoHost::get(QString percorso, const Firmatario* firma)
{
    if (firma) {
        // The relay accepts one signed header only a few times: a nonce in the
        // signed path lets several tessel runs read the same page in one second.
        QByteArray nonce(9, Qt::Uninitialized);
        randombytes_buf(nonce.data(), static_cast<std::size_t>(nonce.size()));
        percorso += (percorso.contains(u'?') ? u'&' : u'?') + QStringLiteral("n=") + b64u(nonce);
    }
    // The path must be final here: the request and the signed header use the same string, nonce
    // included.
    QNetworkRequest r = richiesta(percorso);
    if (firma)
        r.setRawHeader("X-Serrapasso-Firma", m_protocollo.intestazioneAuth(*firma, percorso).toLatin1());
    co_return co_await leggi(m_rete.get(r));
}

QCoro::Task<RispostaRelay> PostinoHost::post(QString percorso, Json corpo)
{
    const QNetworkRequest r = richiesta(percorso);
    co_return co_await leggi(postJson(m_rete, r, corpo));
}

const Json& PostinoHost::richiedi200(const RispostaRelay& risposta)
{
    // Exactly 200 passes, so a 201 or 204 raises as well. The result refers into `risposta`, which
    // has to outlive it.
    if (risposta.stato != 200)
        throw ErroreTessel(QStringLiteral("il postino risponde ") + QString::number(risposta.stato) +
                           QStringLiteral(": ") +
                           citato(descriviValore(membro(risposta.corpo, "errore"), 300)));
    return risposta.corpo;
}

} // namespace serrapasso
