/*
 * A small HTTP/1.1 client on bare TCP sockets that keeps its connections open between calls. Each
 * call takes an idle connection from the shared pool or opens one, writes the request, and reads
 * until the head and the announced length of body are in. The coroutine sleeps on the connection's
 * events and checks the socket's state again after each wake. The pool is held by shared pointer,
 * so calls under way can finish after the client itself is gone.
 */
#include "http_leggero.h"

#include <coroutine>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <stdexcept>

namespace serrapasso::prova {

namespace {

using Orologio = std::chrono::steady_clock;
constexpr std::chrono::seconds entroUnaRisposta(60); // the relay's long polls last 30 s

} // namespace

// One connection and what it has read. The socket's signals resume the one
// call waiting on it; the object goes with deleteLater, as it may be
// dropped from inside one of those signals.
class HttpLeggero::Connessione : public QObject
{
public:
    Connessione()
    {
        m_timer.setSingleShot(true);
        // All five signals only wake the waiting call, without saying why. The caller finds out by
        // looking at the socket and the clock again.
        connect(&socket, &QIODevice::readyRead, this, &Connessione::sveglia);
        connect(&socket, &QAbstractSocket::connected, this, &Connessione::sveglia);
        connect(&socket, &QAbstractSocket::disconnected, this, &Connessione::sveglia);
        connect(&socket, &QAbstractSocket::errorOccurred, this, &Connessione::sveglia);
        connect(&m_timer, &QTimer::timeout, this, &Connessione::sveglia);
    }

    // Awaits the socket's next event, or `fine`.
    auto evento(Orologio::time_point fine)
    {
        // Always suspends, so the caller must check its condition first. Nothing is missed between
        // that check and the wait, since the event loop does not run in between.
        struct Attesa
        {
            Connessione& c;
            Orologio::time_point fine;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h)
            {
                c.m_attesa = h;
                const auto resta =
                    std::chrono::duration_cast<std::chrono::milliseconds>(fine - Orologio::now());
                // A deadline already past gives 0, which fires on the next turn of the loop. The
                // cast drops fractions, so with 0.4 ms left the wake comes a little early and the
                // caller's loop simply goes round again.
                c.m_timer.start(std::max(resta, std::chrono::milliseconds(0)));
            }
            void await_resume() const noexcept {}
        };
        return Attesa{*this, fine};
    }

    QTcpSocket socket{this};
    // Bytes read but not yet handed out as part of a response.
    QByteArray letto;

private:
    void sveglia()
    {
        // The handle is cleared before resuming, because the resumed call may wait again at once
        // and store a new one. A signal that comes while nobody waits does nothing.
        if (std::coroutine_handle<> h = std::exchange(m_attesa, {})) {
            m_timer.stop();
            h.resume(); // last: the call may end and drop this connection
        }
    }

    QTimer m_timer{this};
    std::coroutine_handle<> m_attesa;
};

namespace {

// Lets a unique_ptr drop the connection on every way out of a call, exceptions and the retry
// included.
struct Cestino
{
    void operator()(HttpLeggero::Connessione* c) const { c->deleteLater(); }
};
using ConnessionePresa = std::unique_ptr<HttpLeggero::Connessione, Cestino>;

// Where the head ends, its status and the body's length; nullopt while incomplete.
struct Testa
{
    // Index of the first byte of the body, just past the blank line.
    qsizetype fine = 0;
    int stato = 0;
    qsizetype lunghezza = 0;
    bool chiude = false;
    QByteArray tipo;
};

// For "HTTP/1.1 200 OK", "Content-Length: 2" and the body "{}", the blank line's marker is found
// at 34, so fine is 38 and the response is complete at 40 bytes.
std::optional<Testa> leggiTesta(const QByteArray& letto)
{
    const qsizetype fine = letto.indexOf("\r\n\r\n");
    if (fine < 0)
        return std::nullopt;
    // Splitting on the newline alone leaves a carriage return at the end of each line; the
    // trimming below removes it.
    const QList<QByteArray> righe = letto.left(fine).split('\n');
    Testa t;
    t.fine = fine + 4;
    const QList<QByteArray> prima = righe.front().trimmed().split(' ');
    if (prima.size() < 2 || !prima[0].startsWith("HTTP/1."))
        throw std::runtime_error("risposta HTTP illeggibile: " + righe.front().toStdString());
    t.stato = prima[1].toInt();
    bool lunghezzaLetta = false;
    for (qsizetype i = 1; i < righe.size(); ++i) {
        const qsizetype duepunti = righe[i].indexOf(':');
        if (duepunti < 0)
            continue;
        // Header names have no fixed case in HTTP, so they are compared in lower case.
        const QByteArray nome = righe[i].left(duepunti).trimmed().toLower();
        const QByteArray valore = righe[i].mid(duepunti + 1).trimmed();
        if (nome == "content-length")
            t.lunghezza = valore.toLongLong(&lunghezzaLetta);
        else if (nome == "connection")
            t.chiude = valore.toLower() == "close";
        else if (nome == "content-type")
            t.tipo = valore;
    }
    // The length is the only way this client knows where a body ends. A missing or non-numeric one
    // is an error, and so is a chunked response.
    if (!lunghezzaLetta)
        throw std::runtime_error("risposta HTTP senza Content-Length");
    return t;
}

} // namespace

struct HttpLeggero::Riserva
{
    QString host;
    quint16 porta = 0;
    // Idle connections only, owned by this list. One in use belongs to the call that took it and
    // is not in here.
    std::vector<Connessione*> libere;
    bool chiusa = false; // its HttpLeggero is gone: connections coming back are dropped

    ~Riserva() { chiudi(); }
    // May run twice, from the client's destructor and then from the pool's own; the second time
    // the list is already empty.
    void chiudi()
    {
        chiusa = true;
        for (Connessione* c : libere)
            c->deleteLater();
        libere.clear();
    }
    QCoro::Task<RispostaPostino> chiedi(std::shared_ptr<Riserva> tenuta, QByteArray richiesta);
};

HttpLeggero::HttpLeggero(const QString& base)
    : m_riserva(std::make_shared<Riserva>())
{
    const QUrl url(base);
    m_riserva->host = url.host();
    // Port 80 when the address names none.
    m_riserva->porta = static_cast<quint16>(url.port(80));
}

HttpLeggero::~HttpLeggero()
{
    // Only idle connections go now. A call under way keeps the pool through its own pointer, and
    // drops its connection at the end because the pool is marked closed.
    m_riserva->chiudi();
}

QCoro::Task<RispostaPostino> HttpLeggero::post(QString percorso, QByteArray corpo)
{
    // The length counts the bytes of the body, not its characters. No Connection header is sent,
    // since HTTP/1.1 keeps the connection open by default.
    QByteArray richiesta =
        "POST " + percorso.toUtf8() + " HTTP/1.1\r\nHost: " + m_riserva->host.toUtf8() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(corpo.size()) +
        "\r\n\r\n" + corpo;
    // From here on the call works through this copy and no longer needs the client object.
    std::shared_ptr<Riserva> riserva = m_riserva;
    QCoro::Task<RispostaPostino> compito = riserva->chiedi(riserva, std::move(richiesta));
    co_return co_await std::move(compito);
}

QCoro::Task<RispostaPostino> HttpLeggero::getFirmato(QString percorso, const Firmatario& chi,
                                                     const Protocollo& protocollo)
{
    // The same percorso is signed and written in the request line, so the two cannot differ.
    QByteArray richiesta =
        "GET " + percorso.toUtf8() + " HTTP/1.1\r\nHost: " + m_riserva->host.toUtf8() +
        "\r\nX-Serrapasso-Firma: " + protocollo.intestazioneAuth(chi, percorso).toLatin1() + "\r\n\r\n";
    std::shared_ptr<Riserva> riserva = m_riserva;
    QCoro::Task<RispostaPostino> compito = riserva->chiedi(riserva, std::move(richiesta));
    co_return co_await std::move(compito);
}

// The tenuta parameter is there to be held: it lives in the coroutine's frame and keeps this pool
// alive across every wait.
QCoro::Task<RispostaPostino> HttpLeggero::Riserva::chiedi(std::shared_ptr<Riserva> tenuta,
                                                          QByteArray richiesta)
{
    (void)tenuta;
    // One deadline for the whole call: connecting, reading and a second attempt all share it.
    const auto fine = Orologio::now() + entroUnaRisposta;
    // A kept connection the relay closed while idle is found out by the call
    // that takes it: that call goes again once on a new one.
    for (int tentativo = 0;; ++tentativo) {
        const bool riusata = !libere.empty();
        // Takes the connection returned last. From here c owns it, so it must leave the list at
        // once or it would have two owners.
        ConnessionePresa c(riusata ? libere.back() : new Connessione);
        if (riusata)
            libere.pop_back();
        QTcpSocket& s = c->socket;
        // True for a new connection, and also for a kept one already known to be closed, which is
        // then connected again.
        if (s.state() == QAbstractSocket::UnconnectedState)
            s.connectToHost(host, porta);
        while (s.state() != QAbstractSocket::ConnectedState) {
            // A connection was just started, so being back in the unconnected state means that it
            // failed.
            if (s.state() == QAbstractSocket::UnconnectedState || Orologio::now() > fine)
                throw std::runtime_error("connessione al postino non riuscita: " +
                                         s.errorString().toStdString());
            co_await c->evento(fine);
        }
        s.write(richiesta);
        std::optional<Testa> testa;
        for (;;) {
            // Read before looking at the state, so that a response arriving together with the
            // close is still complete.
            c->letto += s.readAll();
            if (!testa)
                testa = leggiTesta(c->letto);
            if (testa && c->letto.size() >= testa->fine + testa->lunghezza)
                break;
            if (s.state() != QAbstractSocket::ConnectedState)
                break;
            if (Orologio::now() > fine)
                throw std::runtime_error("nessuna risposta dal postino");
            co_await c->evento(fine);
        }
        if (!testa || c->letto.size() < testa->fine + testa->lunghezza) {
            // Goes again only if the connection was a kept one and not a single byte came back. A
            // response cut halfway is an error.
            if (riusata && c->letto.isEmpty() && tentativo == 0)
                continue;
            throw std::runtime_error("connessione chiusa a metà risposta");
        }
        RispostaPostino r;
        r.stato = testa->stato;
        r.tipo = testa->tipo;
        r.grezzo = c->letto.mid(testa->fine, testa->lunghezza);
        // Leaves the buffer starting at whatever follows this response, ready for the next call on
        // this connection.
        c->letto.remove(0, testa->fine + testa->lunghezza);
        r.corpo = r.grezzo.isEmpty() ? Json::object()
                                     : Json::parse(r.grezzo.cbegin(), r.grezzo.cend(), nullptr, false);
        // release() hands the connection over to the list. In any other case c still owns it and
        // has it deleted on return.
        if (!chiusa && !testa->chiude && s.state() == QAbstractSocket::ConnectedState)
            libere.push_back(c.release());
        co_return r;
    }
}

} // namespace serrapasso::prova
