/*
 * Carries requests to the relay and turns its answers into JSON objects or exceptions. Both get
 * and post set a silence timeout and hand the reply to leggi, which caps its size, waits, and
 * passes status, type and body to decodifica. Only get can add a signature, made for the path it
 * requests.
 */
#include "canale_postino.h"

#include "core/comune/post_json.h"
#include "core/comune/risposta_limitata.h"
#include "core/comune/testi_errore.h"
#include "core/proto/errore_protocollo.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QStringDecoder>

namespace serrapasso {

namespace {

QString testoDelCorpo(const QByteArray& tipo, const QByteArray& corpo)
{
    // Lower-cased for searching only; it keeps the same length, so offsets found here also fit
    // tipo.
    const QByteArray minuscolo = tipo.toLower();
    const qsizetype inizio = minuscolo.indexOf("charset=");
    if (inizio >= 0) {
        QByteArray nome = tipo.mid(inizio + 8);
        // For text/plain; charset="utf-8"; x=1 this leaves "utf-8" with its quotes, which the next
        // step strips.
        nome = nome.left(nome.indexOf(';') >= 0 ? nome.indexOf(';') : nome.size()).trimmed();
        if (nome.startsWith('"') && nome.endsWith('"') && nome.size() >= 2)
            nome = nome.mid(1, nome.size() - 2);
        QStringDecoder decodifica(nome.constData());
        if (!decodifica.isValid())
            throw ErroreProtocollo(QStringLiteral("risposta del postino in una codifica sconosciuta: ") +
                                   QString::fromLatin1(nome));
        return decodifica(corpo);
    }
    if (minuscolo.split(';').front().trimmed() == "application/json")
        return QString::fromUtf8(corpo);
    return QString::fromLatin1(corpo);
}

QCoro::Task<Json> leggi(QNetworkReply* risposta)
{
    limitaRisposta(risposta, rispostaMassimaPostino);
    co_await risposta;
    // Scheduled before anything below can throw, so a failure does not leak the reply; it stays
    // readable because deletion waits for the event loop.
    risposta->deleteLater();
    const QByteArray corpo = leggiLimitata(risposta);
    const QVariant stato = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!stato.isValid())
        throw ErrorePostino(QStringLiteral("postino non raggiungibile: ") + testoRete(risposta->error()), 0);
    co_return CanalePostino::decodifica(
        stato.toInt(), risposta->header(QNetworkRequest::ContentTypeHeader).toByteArray(), corpo);
}

} // namespace

// Keeps the bare dispositivo pointer without owning it: the device must outlive every signed get.
CanalePostino::CanalePostino(QString indirizzo, Protocollo protocollo, const Firmatario* dispositivo)
    : m_indirizzo(std::move(indirizzo))
    , m_protocollo(std::move(protocollo))
    , m_dispositivo(dispositivo)
{}

QString CanalePostino::indirizzoSocket() const
{
    QString ws = m_indirizzo;
    const qsizetype http = ws.indexOf(QLatin1String("http"));
    if (http >= 0)
        ws.replace(http, 4, QStringLiteral("ws"));
    return ws + QStringLiteral("/v1/dispositivi/ws");
}

Json CanalePostino::decodifica(int stato, const QByteArray& tipo, const QByteArray& corpo)
{
    const QString testo = testoDelCorpo(tipo, corpo);
    Json oggetto = Json::object();
    if (!testo.isEmpty()) {
        const std::string utf8 = testo.toStdString();
        oggetto = leggiJsonOScarta(utf8);
        if (!oggetto.is_object())
            throw ErroreProtocollo(QStringLiteral("risposta del postino non JSON (stato ") +
                                   QString::number(stato) + QStringLiteral("): ") + testo.left(200));
    }
    // Anything but 200 is a refusal, other 2xx codes included. The message prefers the errore
    // member and falls back on the first 300 characters of the body.
    if (stato != 200) {
        const Json& errore = membro(oggetto, "errore");
        throw ErrorePostino(QStringLiteral("postino ") + QString::number(stato) + QStringLiteral(": ") +
                                (errore.is_null() ? testo.left(300) : descriviValore(errore, 300)),
                            stato);
    }
    return oggetto;
}

// Covers the path alone, without the base address, so get must pass the very string it appends to
// m_indirizzo.
std::pair<QByteArray, QByteArray> CanalePostino::_auth(const QString& percorso) const
{
    return {QByteArrayLiteral("X-Serrapasso-Firma"),
            m_protocollo.intestazioneAuth(*m_dispositivo, percorso).toLatin1()};
}

QCoro::Task<Json> CanalePostino::get(QString percorso, bool auth)
{
    QNetworkRequest richiesta(QUrl(m_indirizzo + percorso));
    // Limits silence, not total time: a transfer that keeps moving may last longer than these 30
    // seconds.
    richiesta.setTransferTimeout(silenzioMassimoMs);
    if (auth) {
        const auto [nome, valore] = _auth(percorso);
        richiesta.setRawHeader(nome, valore);
    }
    co_return co_await leggi(m_rete.get(richiesta));
}

QCoro::Task<Json> CanalePostino::post(QString percorso, Json corpo)
{
    // Named first: GCC 12 may destroy twice a temporary that lives across a co_await.
    QNetworkRequest richiesta(QUrl(m_indirizzo + percorso));
    richiesta.setTransferTimeout(silenzioMassimoMs);
    QNetworkReply* risposta = postJson(m_rete, richiesta, corpo);
    co_return co_await leggi(risposta);
}

} // namespace serrapasso
