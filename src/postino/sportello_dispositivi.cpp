/*
 * Runs the devices' WebSocket sessions from challenge to close. A new socket gets a random nonce;
 * a valid signature over it files the session under its key in m_perChiave, where pushes look for
 * recipients. A push passes through appena(), which runs it now or holds it until rilascia(), then
 * manda(), which writes to the socket or queues; scorri() empties that queue as the socket drains.
 * Sessions leave both maps through chiudi(), whatever ended them. All of this shares unlocked
 * state, so it has to run on the object's own thread.
 */
#include "sportello_dispositivi.h"

#include "core/proto/base64url.h"
#include "core/proto/limiti_richiesta.h"

#include <QDateTime>
#include <sodium.h>
#include <utility>

namespace serrapasso {

namespace {

constexpr qint64 attesaAccessoMs = 30'000;      // to answer the challenge
constexpr qint64 silenzioMassimoMs = 90'000;    // devices ping every 20 seconds
constexpr qint64 dimensioneMassima = 64 * 1024; // devices only send "accesso" and "ping"
// Messages go to the socket while it holds less than this, else they wait in
// the session's queue: one large push at a time, small ones at once.
constexpr qint64 bassaMarea = 1024 * 1024;
// A device that does not read what it is sent is cut off before the relay holds
// much for it: two of the largest pushes may wait behind a login's catch-up.
constexpr qint64 nonInviatiMassimo = 2 * messaggioDispositivoMassimo;

qint64 adessoMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString testo(const Json& messaggio)
{
    return QString::fromStdString(messaggio.dump());
}

} // namespace

// Owned by m_sessioni; elsewhere it travels as a raw pointer, which is valid only until chiudi()
// erases the entry.
struct SportelloDispositivi::Sessione
{
    std::unique_ptr<QWebSocket> socket;
    QString sfida;
    QString pub; // empty until the challenge is answered
    // Set once and never refreshed, so pings, which move only `ultimoSegno`, cannot stretch the
    // time allowed for logging in.
    qint64 aperta = 0;
    qint64 ultimoSegno = 0;
    Recupero recupero;        // the login's catch-up, until it is done
    std::deque<QString> coda; // written after the catch-up, as the socket drains
    qint64 inCoda = 0;        // UTF-16 units in `coda`
};

SportelloDispositivi::SportelloDispositivi(Protocollo protocollo, EDispositivo eDispositivo,
                                           QObject* genitore)
    : QObject(genitore)
    , m_protocollo(std::move(protocollo))
    , m_eDispositivo(std::move(eDispositivo))
{
    m_silenzi.setInterval(5000);
    connect(&m_silenzi, &QTimer::timeout, this, &SportelloDispositivi::controllaSilenzi);
    m_silenzi.start();
}

SportelloDispositivi::~SportelloDispositivi()
{
    // The sockets are destroyed with the members, after this body: a "disconnected" emitted then
    // would call chiudi() on maps already being torn down.
    for (const auto& sessione : std::as_const(m_sessioni))
        sessione->socket->disconnect(this);
}

void SportelloDispositivi::accogli(std::unique_ptr<QWebSocket> socket)
{
    if (m_fermo) {
        socket->abort();
        socket.release()->deleteLater();
        return;
    }
    auto sessione = std::make_shared<Sessione>();
    Sessione* s = sessione.get();
    s->socket = std::move(socket);
    s->socket->setMaxAllowedIncomingMessageSize(dimensioneMassima);
    s->socket->setMaxAllowedIncomingFrameSize(dimensioneMassima);
    s->aperta = s->ultimoSegno = adessoMs();
    // A fresh nonce per socket keeps a signature made for one connection from opening another. Its
    // 24 bytes become 32 base64url characters.
    QByteArray nonce(24, Qt::Uninitialized);
    randombytes_buf(nonce.data(), static_cast<std::size_t>(nonce.size()));
    s->sfida = b64u(nonce);
    // The map takes ownership before the signals are connected, so the `s` captured by the lambdas
    // below points to a live session until chiudi() disconnects them.
    m_sessioni.insert(s, std::move(sessione));

    connect(s->socket.get(), &QWebSocket::textMessageReceived, this,
            [this, s](const QString& testo) { messaggio(s, testo); });
    connect(s->socket.get(), &QWebSocket::binaryMessageReceived, this,
            [this, s](const QByteArray&) { rifiuta(s, QStringLiteral("solo messaggi di testo")); });
    connect(s->socket.get(), &QWebSocket::disconnected, this, [this, s] { chiudi(s); });
    connect(s->socket.get(), &QWebSocket::bytesWritten, this, [this, s] { scorri(s); });
    s->socket->sendTextMessage(testo(Json{{"tipo", "sfida"}, {"nonce", u8(s->sfida)}}));
}

void SportelloDispositivi::messaggio(Sessione* s, const QString& testoRicevuto)
{
    if (m_fermo)
        return;
    // Any text message counts as a sign of life, even one that is answered with an error below.
    s->ultimoSegno = adessoMs();
    const QByteArray utf8 = testoRicevuto.toUtf8();
    const FrameDispositivo frame = FrameDispositivo::leggi(utf8);
    const QString& tipo = frame.tipo;
    if (tipo == QLatin1String("ping"))
        return;
    // Valid only once per socket: after login `pub` is set, and another "accesso" falls through to
    // the unknown message reply.
    if (s->pub.isEmpty() && tipo == QLatin1String("accesso"))
        return accesso(s, frame);
    if (s->pub.isEmpty())
        return rifiuta(s, QStringLiteral("prima rispondi alla sfida"));
    // Anything else a device says is not for the relay; tell it once, keep the socket.
    s->socket->sendTextMessage(
        testo(Json{{"tipo", "errore"}, {"errore", "messaggio sconosciuto: " + u8(tipo.left(40))}}));
}

void SportelloDispositivi::accesso(Sessione* s, const FrameDispositivo& frame)
{
    if (!frame.completo)
        return rifiuta(s, QStringLiteral("accesso senza chiave o firma"));
    const QString& chiave = frame.pub;
    // The signature is checked before membership, so someone who does not hold a key cannot learn
    // from the reply whether it belongs to the group.
    if (!m_protocollo.verificaSfida(chiave, s->sfida, frame.firma))
        return rifiuta(s, QStringLiteral("firma della sfida non valida"));
    if (!m_eDispositivo(chiave))
        return rifiuta(s, QStringLiteral("questa chiave non è un dispositivo del gruppo"));
    // One socket per device: the newest wins, an older one (a lost connection) goes.
    const QList<Sessione*> vecchie = m_perChiave.values(chiave);
    // Runs before the new session is inserted, otherwise it would close that one too. `vecchie` is
    // a copy, so chiudi() may change the map meanwhile.
    for (Sessione* vecchia : vecchie) {
        vecchia->socket->close(QWebSocketProtocol::CloseCodeGoingAway,
                               QStringLiteral("questo dispositivo si è collegato di nuovo"));
        chiudi(vecchia);
    }
    s->pub = chiave;
    m_perChiave.insert(chiave, s);
    // Written straight to the socket and before the signal, so the welcome precedes any catch-up.
    // The key is already in m_perChiave, which recupera() needs to find this session.
    s->socket->sendTextMessage(testo(Json{{"tipo", "benvenuto"}}));
    Q_EMIT entrato(chiave);
}

void SportelloDispositivi::rifiuta(Sessione* s, const QString& errore)
{
    s->socket->sendTextMessage(testo(Json{{"tipo", "errore"}, {"errore", u8(errore)}}));
    s->socket->close(QWebSocketProtocol::CloseCodePolicyViolated, errore);
    chiudi(s);
}

void SportelloDispositivi::chiudi(Sessione* s)
{
    // May run twice for one session, after an explicit close and from "disconnected". The lookup
    // uses only the pointer's value, so a second call returns without touching freed memory.
    const auto it = m_sessioni.find(s);
    if (it == m_sessioni.end())
        return;
    if (!s->pub.isEmpty())
        m_perChiave.remove(s->pub, s);
    s->socket->disconnect(this);
    // Signals of this socket may still be on the stack: delete it later.
    s->socket.release()->deleteLater();
    // Frees the session: callers must not use `s` after this.
    m_sessioni.erase(it);
}

void SportelloDispositivi::manda(const QList<Sessione*>& sessioni, const QString& t)
{
    QList<Sessione*> lente;
    for (Sessione* s : sessioni) {
        // Direct writing is allowed only when nothing older waits, or messages would overtake each
        // other. The limit looks at what is already pending: with 1,048,575 bytes unsent a message
        // of any size still goes out, with 1,048,576 it queues.
        if (!s->recupero && s->coda.empty() && s->socket->bytesToWrite() < bassaMarea) {
            s->socket->sendTextMessage(t);
            continue;
        }
        s->coda.push_back(t);
        s->inCoda += t.size();
        if (s->inCoda > nonInviatiMassimo)
            lente.append(s);
    }
    // Cut off with abort(), since a close handshake would wait behind data the device is not
    // reading.
    for (Sessione* s : lente) {
        s->socket->abort();
        chiudi(s);
    }
}

void SportelloDispositivi::scorri(Sessione* s)
{
    while (s->socket->bytesToWrite() < bassaMarea) {
        if (s->recupero) {
            // Each catch-up message is produced only when there is room for it, so the backlog is
            // not held in memory and does not count towards `inCoda`.
            if (const std::optional<Json> m = s->recupero()) {
                s->socket->sendTextMessage(testo(*m));
                continue;
            }
            // Clearing it opens the way to `coda` and, once that is empty, lets manda() write
            // directly again.
            s->recupero = nullptr;
        }
        if (s->coda.empty())
            return;
        s->socket->sendTextMessage(s->coda.front());
        s->inCoda -= s->coda.front().size();
        s->coda.pop_front();
    }
}

void SportelloDispositivi::recupera(const QString& pub, Recupero recupero)
{
    const QList<Sessione*> sessioni = m_perChiave.values(pub);
    for (Sessione* s : sessioni) {
        s->recupero = recupero;
        // Starts the flow; after this, bytesWritten calls scorri() again each time the socket
        // drains.
        scorri(s);
    }
}

void SportelloDispositivi::appena(std::function<void()> azione)
{
    if (m_fermo)
        return;
    if (m_trattenute)
        m_trattenute->push_back(std::move(azione));
    else
        azione();
}

void SportelloDispositivi::trattieni()
{
    // A second call keeps what already waits, and a single rilascia() lets it all go.
    if (!m_trattenute)
        m_trattenute.emplace();
}

void SportelloDispositivi::rilascia()
{
    // Emptied before the actions run, so anything they pass to appena() runs at once instead of
    // being held again.
    const auto azioni = std::exchange(m_trattenute, std::nullopt);
    if (!azioni || m_fermo)
        return;
    for (const auto& azione : *azioni)
        azione();
}

void SportelloDispositivi::ferma()
{
    // Nothing sets this back: from here on new sockets are aborted and incoming messages ignored.
    m_fermo = true;
    m_trattenute.reset();
}

void SportelloDispositivi::invia(const QString& pub, const Json& messaggio)
{
    if (m_perChiave.contains(pub))
        inviaTesto(QStringList{pub}, testo(messaggio));
}

QList<SportelloDispositivi::Sessione*> SportelloDispositivi::sessioniDi(const QStringList& chi) const
{
    QList<Sessione*> sessioni;
    for (const QString& pub : chi)
        sessioni.append(m_perChiave.values(pub));
    return sessioni;
}

void SportelloDispositivi::invia(const QStringList& chi, const Json& messaggio)
{
    // Written once, only when someone is there to read it.
    if (!sessioniDi(chi).isEmpty())
        inviaTesto(chi, testo(messaggio));
}

void SportelloDispositivi::inviaTesto(const QStringList& chi, const QString& t)
{
    // The sessions are looked up when it leaves: one may have closed meanwhile.
    appena([this, chi, t] {
        if (const QList<Sessione*> sessioni = sessioniDi(chi); !sessioni.isEmpty())
            manda(sessioni, t);
    });
}

void SportelloDispositivi::inviaATutti(const Json& messaggio)
{
    // The text is fixed now, the recipients when it leaves: the sessions with a proven key at that
    // moment.
    appena([this, t = testo(messaggio)] { manda(m_perChiave.values(), t); });
}

void SportelloDispositivi::congedaEstranei()
{
    appena([this] {
        // Collected first, because rifiuta() removes entries from the map being walked.
        QList<Sessione*> via;
        for (auto it = m_perChiave.cbegin(); it != m_perChiave.cend(); ++it)
            if (!m_eDispositivo(it.key()))
                via.append(it.value());
        for (Sessione* s : via)
            rifiuta(s, QStringLiteral("questa chiave non è più un dispositivo del gruppo"));
    });
}

void SportelloDispositivi::controllaSilenzi()
{
    const qint64 t = adessoMs();
    QList<Sessione*> via;
    for (auto it = m_sessioni.cbegin(); it != m_sessioni.cend(); ++it) {
        Sessione* s = it.key();
        // With pings every 20 seconds a device survives three lost in a row, as the next comes at
        // 80 seconds; after a fourth it passes 90 and is closed. The sweep runs every 5 seconds,
        // so closing may lag by about that much.
        if ((s->pub.isEmpty() && t - s->aperta > attesaAccessoMs) || t - s->ultimoSegno > silenzioMassimoMs)
            via.append(s);
    }
    for (Sessione* s : via) {
        s->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("silenzio"));
        chiudi(s);
    }
}

} // namespace serrapasso
