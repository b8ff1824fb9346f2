/*
 * Test clients for the relay: one speaks HTTP and returns each reply as a status plus parsed JSON,
 * the other is a device on the relay's WebSocket. Every HTTP call ends in leggi(), which waits for
 * the reply and unpacks it. On the socket, the handler set in the constructor answers the
 * challenge by itself and queues what no custom handler takes. The waiting calls then poll that
 * queue with short sleeps, so the event loop must be running for anything to arrive.
 */
#include "clienti_di_prova.h"

#include "core/proto/limiti_richiesta.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkReply>
#include <QTimer>

namespace serrapasso::prova {

namespace {

// Takes charge of the reply: deleteLater() only deletes once control is back in the event loop, so
// the reads after it still find the object. With no HTTP answer at all the status attribute is
// missing and stato becomes 0.
QCoro::Task<RispostaPostino> leggi(QNetworkReply* risposta)
{
    co_await risposta;
    risposta->deleteLater();
    RispostaPostino r;
    r.stato = risposta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.tipo = risposta->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray corpo = risposta->readAll();
    r.grezzo = corpo;
    // An empty body reads as an empty object. Text that is not JSON gives a discarded value
    // instead of an exception, and grezzo still holds the bytes.
    r.corpo = corpo.isEmpty() ? Json::object() : Json::parse(corpo.cbegin(), corpo.cend(), nullptr, false);
    co_return r;
}

// A short sleep on the loop. Waiting for a signal with a time limit would be
// neater, but QCoro 0.8's queued signal awaiter crashes when the signal fires
// twice before it resumes.
QCoro::Task<> sosta(std::chrono::milliseconds quanto = std::chrono::milliseconds(5))
{
    QTimer t;
    t.setSingleShot(true);
    t.start(quanto);
    co_await t;
}

} // namespace

QCoro::Task<RispostaPostino> Http::get(QString percorso, QString firma)
{
    QNetworkRequest richiesta(QUrl(m_base + percorso));
    // With no signature the header is left out altogether, not sent empty.
    if (!firma.isEmpty())
        richiesta.setRawHeader("X-Serrapasso-Firma", firma.toLatin1());
    co_return co_await leggi(m_rete.get(richiesta));
}

QCoro::Task<RispostaPostino> Http::getFirmato(QString percorso, const Firmatario& chi,
                                              const Protocollo& protocollo)
{
    // The signature covers percorso exactly as get() sends it, query included; changing the path
    // after this line would leave it signed for another one.
    const QString firma = protocollo.intestazioneAuth(chi, percorso);
    co_return co_await get(percorso, firma);
}

QCoro::Task<RispostaPostino> Http::post(QString percorso, Json corpo)
{
    QByteArray testo = QByteArray::fromStdString(corpo.dump());
    co_return co_await postGrezzo(std::move(percorso), std::move(testo));
}

// Sends the bytes as they are, under a JSON content type, so a test can also post a body that is
// not valid JSON.
QCoro::Task<RispostaPostino> Http::postGrezzo(QString percorso, QByteArray corpo)
{
    QNetworkRequest richiesta(QUrl(m_base + percorso));
    richiesta.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    auto* buffer = new QBuffer;
    buffer->setData(corpo);
    buffer->open(QIODevice::ReadOnly);
    QNetworkReply* risposta = m_rete.post(richiesta, buffer);
    // The upload reads from the buffer while the request runs, so it must live as long as the
    // reply. As its child it goes when leggi() has the reply deleted.
    buffer->setParent(risposta);
    co_return co_await leggi(risposta);
}

DispositivoDiProva::DispositivoDiProva(Firmatario chiave, Protocollo protocollo)
    : m_chiave(std::move(chiave))
    , m_protocollo(std::move(protocollo))
{
    // A real device reads no larger message (and drops the socket on one).
    m_socket.setMaxAllowedIncomingMessageSize(messaggioDispositivoMassimo);
    m_socket.setMaxAllowedIncomingFrameSize(messaggioDispositivoMassimo);
    // Connected before opening: the challenge is the first frame and may come at once.
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& testo) {
        const QByteArray utf8 = testo.toUtf8();
        Json m = Json::parse(utf8.cbegin(), utf8.cend());
        // The challenge is answered here and goes no further: neither the custom handler nor the
        // queue sees it.
        if (testoDi(membro(m, "tipo")) == QLatin1String("sfida")) {
            const QString nonce = testoDi(m["nonce"]);
            m_socket.sendTextMessage(QString::fromStdString(Json{
                {"tipo", "accesso"},
                {"pub", u8(pub())},
                {"firma",
                 u8(m_protocollo.firmaSfida(m_chiave, nonce))}}.dump()));
            return;
        }
        // The handler comes before the bookkeeping below. An "errore" it takes does not reach
        // m_ultimoErrore, and a "benvenuto" it takes is not seen by collegati(), so a handler that
        // takes everything belongs after the connection is made.
        if (m_gestore && m_gestore(m))
            return;
        if (testoDi(membro(m, "tipo")) == QLatin1String("errore"))
            m_ultimoErrore = testoDi(m["errore"]);
        m_arrivati.append(std::move(m));
    });
}

QCoro::Task<bool> DispositivoDiProva::collegati(QString indirizzoWs)
{
    // Leftovers of an earlier connection go first, or an old "benvenuto" would pass for the answer
    // to this one.
    m_arrivati.clear();
    m_ultimoErrore.clear();
    m_socket.open(QUrl(indirizzoWs));
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (togli(QStringLiteral("benvenuto")))
            co_return true;
        // The message is taken off the queue, but its text stays in m_ultimoErrore for the test to
        // read.
        if (togli(QStringLiteral("errore")))
            co_return false;
        if (std::chrono::steady_clock::now() > fine)
            throw std::runtime_error("nessun benvenuto né errore dal postino");
        co_await sosta();
    }
}

void DispositivoDiProva::scollega()
{
    m_socket.close();
}

// Removes and returns the oldest message of this type; the others keep their order. Returns
// nullopt when there is none.
std::optional<Json> DispositivoDiProva::togli(const QString& tipo)
{
    for (qsizetype i = 0; i < m_arrivati.size(); ++i)
        if (testoDi(membro(m_arrivati[i], "tipo")) == tipo)
            return m_arrivati.takeAt(i);
    return std::nullopt;
}

QCoro::Task<Json> DispositivoDiProva::prossimo(QString tipo, std::chrono::milliseconds entro)
{
    const auto fine = std::chrono::steady_clock::now() + entro;
    for (;;) {
        // The queue is looked at before the clock, so a message that came during the last sleep
        // still counts.
        if (std::optional<Json> m = togli(tipo))
            co_return *std::move(m);
        if (std::chrono::steady_clock::now() > fine)
            throw std::runtime_error("nessun messaggio «" + tipo.toStdString() + "» arrivato a " +
                                     pub().left(8).toStdString());
        co_await sosta();
    }
}

QCoro::Task<bool> DispositivoDiProva::arrivato(QString tipo, std::chrono::milliseconds dopo)
{
    // Waits the whole time even if the message is already there, which also makes a false answer
    // mean that nothing came in that span. A message found is taken off the queue, so a later
    // prossimo() will not return it.
    co_await sosta(dopo);
    co_return togli(tipo).has_value();
}

} // namespace serrapasso::prova
