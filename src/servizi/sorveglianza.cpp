#include "sorveglianza.h"

namespace serrapasso {

namespace {

// A refused client still sending gets this long to read the answer; one that has
// gone quiet this long has sent all it had, and the line can close cleanly.
constexpr int drenaggioMs = 2000;
constexpr int quieteMs = 200;

} // namespace

Sorveglianza::Sorveglianza(QTcpSocket* socket, const LimitiConnessioni& limiti,
                           std::shared_ptr<ContatoriConnessioni> contatori, QString indirizzo)
    : QObject(socket)
    , m_socket(socket)
    , m_limiti(limiti)
    , m_contatori(std::move(contatori))
    , m_indirizzo(std::move(indirizzo))
    , m_lettore({limiti.intestazioneMassima, limiti.corpoMassimo, limiti.percorsoSocket})
{
    m_tempo.setSingleShot(true);
    connect(&m_tempo, &QTimer::timeout, this, &Sorveglianza::scadute);
    // Connected before the HTTP layer's own slot, so every byte is seen before it is buffered there.
    connect(socket, &QTcpSocket::readyRead, this, &Sorveglianza::arrivati);
    connect(socket, &QTcpSocket::bytesWritten, this, &Sorveglianza::scritti);
    // A connection that never asks anything, or never ends its TLS handshake.
    m_tempo.start(m_limiti.richiestaMs);
}

Sorveglianza::~Sorveglianza()
{
    m_contatori->lascia(m_indirizzo);
}

void Sorveglianza::dopoIlServer()
{
    m_conServer = true;
    // After the HTTP layer's slot: what it left unread is not new next time.
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_lettore.fase() != LettoreRichieste::Fase::rifiutata)
            m_nonLetti = m_socket->bytesAvailable();
    });
}

void Sorveglianza::tenuta()
{
    m_tenuta = true;
    m_tempo.stop();
}

void Sorveglianza::arrivati()
{
    using Fase = LettoreRichieste::Fase;
    if (m_lettore.fase() == Fase::rifiutata) {
        m_socket->skip(m_socket->bytesAvailable()); // drained, so the client can read our answer
        m_tempo.start(quieteMs);
        return;
    }
    if (m_lettore.fase() == Fase::ceduta)
        return;
    const qint64 disponibili = m_socket->bytesAvailable();
    const qint64 nuovi = disponibili - m_nonLetti;
    if (nuovi <= 0)
        return;
    const qint64 generazione = m_lettore.generazione();
    m_lettore.leggi(QByteArrayView(m_socket->peek(disponibili)).last(nuovi));
    if (!m_conServer)
        m_nonLetti = disponibili; // nobody reads them yet: they are not new next time either
    if (m_lettore.fase() == Fase::rifiutata)
        return rifiuta();
    if (m_lettore.generazione() != generazione)
        avviaTempo();
}

void Sorveglianza::scritti()
{
    // An answer written, or another piece of it read by the client: idle from here. A client
    // that stops reading a long answer stops these too, and goes at the deadline.
    const qint64 generazione = m_lettore.generazione();
    m_lettore.scritto();
    if (m_lettore.generazione() != generazione)
        avviaTempo();
}

void Sorveglianza::avviaTempo()
{
    switch (m_lettore.scadenza()) {
    case LettoreRichieste::Scadenza::richiesta:
        return m_tempo.start(m_limiti.richiestaMs);
    case LettoreRichieste::Scadenza::risposta:
        return m_tempo.start(m_limiti.rispostaMs);
    case LettoreRichieste::Scadenza::inattiva:
        return m_tempo.start(m_limiti.inattivaMs);
    case LettoreRichieste::Scadenza::uscita:
        return m_tempo.start(quieteMs);
    }
}

void Sorveglianza::rifiuta()
{
    avviaTempo();
    // Nobody else reads this socket any more: what arrives is dropped, never buffered.
    QObject::disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(m_socket, &QTcpSocket::readyRead, this, &Sorveglianza::arrivati);
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->skip(m_socket->bytesAvailable());
    const LettoreRichieste::Rifiuto& r = *m_lettore.rifiuto();
    m_socket->write(rispostaDiRifiuto(r.stato, r.motivo, r.errore));
    // Closing now, with the client's bytes unread, would reset the line and lose the answer.
    QTimer::singleShot(drenaggioMs, this, [s = m_socket] {
        s->abort();
        s->deleteLater();
    });
}

void Sorveglianza::scadute()
{
    if (m_lettore.fase() == LettoreRichieste::Fase::rifiutata) {
        if (m_socket->bytesToWrite() > 0)
            return m_tempo.start(quieteMs);
        // All read, the answer sent: a clean close, which the client reads to the end.
        connect(m_socket, &QAbstractSocket::disconnected, m_socket, &QObject::deleteLater);
        m_socket->disconnectFromHost();
        return;
    }
    // Held by the WebSocket's owner, with deadlines of its own (the desk's login and pings).
    if (m_tenuta)
        return;
    m_socket->abort();
    // Whoever held it may have dropped every tie to it (Qt disconnects a socket it gives up on).
    m_socket->deleteLater();
}

} // namespace serrapasso
