#include "guardia_connessioni.h"

#include "attesa_proxy.h"
#include "sorveglianza.h"

#include <algorithm>
#include <QTimer>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace serrapasso {

QByteArray rispostaDiRifiuto(int stato, const char* motivo, const QString& errore)
{
    const QByteArray corpo = "{\"errore\":\"" + errore.toUtf8() + "\"}";
    return "HTTP/1.1 " + QByteArray::number(stato) + ' ' + motivo +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(corpo.size()) +
           "\r\nConnection: close\r\n\r\n" + corpo;
}

namespace {

// A refused client still sending is drained this long at most; one quiet this
// long has sent all it had.
constexpr int drenaggioMs = 2000;
constexpr int quieteMs = 200;

// A connection there is no room for is answered and ended at once: the answer
// goes to the kernel whole (a new socket's buffer is empty) and the line is
// half-closed behind it, so the client reads the answer and its end straight
// away. What it still sends is read and dropped, never kept: closing with
// bytes unread would reset the line, and a client still uploading would lose
// the answer. The descriptor goes once the client closes or pauses.
void rifiutaSubito(QTcpSocket* socket, const QByteArray& risposta)
{
    const int d = static_cast<int>(socket->socketDescriptor());
    (void)::send(d, risposta.constData(), static_cast<size_t>(risposta.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(d, SHUT_WR);
    const auto chiudi = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    auto* quiete = new QTimer(socket);
    quiete->setSingleShot(true);
    QObject::connect(quiete, &QTimer::timeout, socket, chiudi);
    socket->setReadBufferSize(16 * 1024);
    QObject::connect(socket, &QIODevice::readyRead, socket, [socket, quiete] {
        (void)socket->readAll();
        quiete->start(quieteMs);
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(drenaggioMs, socket, chiudi);
    (void)socket->readAll();
    quiete->start(quieteMs);
}

} // namespace

int LimitiConnessioni::totaliDelSistema()
{
    constexpr rlim_t riserva = 64; // the database, files served, listening sockets, logs
    rlimit limite{};
    if (getrlimit(RLIMIT_NOFILE, &limite) != 0 || limite.rlim_cur == RLIM_INFINITY)
        return 1000;
    return static_cast<int>(std::clamp<rlim_t>(
        limite.rlim_cur > riserva * 2 ? limite.rlim_cur - riserva : limite.rlim_cur / 2, 1, 1'000'000));
}

ContatoriConnessioni::Esito ContatoriConnessioni::entra(const QString& indirizzo,
                                                        const LimitiConnessioni& limiti)
{
    if (m_totali >= limiti.totali)
        return Esito::troppe;
    if (m_perIndirizzo.value(indirizzo) >= limiti.perIndirizzo)
        return Esito::troppeDaQui;
    ++m_perIndirizzo[indirizzo];
    ++m_totali;
    return Esito::accolta;
}

void ContatoriConnessioni::lascia(const QString& indirizzo)
{
    --m_totali;
    const auto it = m_perIndirizzo.find(indirizzo);
    if (it != m_perIndirizzo.end() && --it.value() <= 0)
        m_perIndirizzo.erase(it);
}

GuardiaConnessioni::GuardiaConnessioni(LimitiConnessioni limiti, QObject* genitore)
    : QObject(genitore)
    , m_limiti(std::move(limiti))
{}

QString GuardiaConnessioni::gruppoDi(const QHostAddress& indirizzo)
{
    bool v4 = false;
    const quint32 ip4 = indirizzo.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    // One host of IPv6 usually holds a whole /64: count it as one address.
    Q_IPV6ADDR ip6 = indirizzo.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        ip6[i] = 0;
    return QHostAddress(ip6).toString() + QStringLiteral("/64");
}

void GuardiaConnessioni::attendiOrigine(qintptr descrittore, QObject* server, Origine avanti)
{
    if (m_limiti.proxyFidati.isEmpty())
        return avanti(descrittore, QHostAddress(), 0);
    sockaddr_storage dove{};
    socklen_t lunghezza = sizeof dove;
    if (::getpeername(static_cast<int>(descrittore), reinterpret_cast<sockaddr*>(&dove), &lunghezza) != 0) {
        ::close(static_cast<int>(descrittore));
        return;
    }
    if (!inReti(QHostAddress(reinterpret_cast<const sockaddr*>(&dove)), m_limiti.proxyFidati))
        return avanti(descrittore, QHostAddress(), 0);
    // The balancer's connections wait for their header within the server's ceiling.
    if (m_inAttesaDiProxy >= m_limiti.totali) {
        ::close(static_cast<int>(descrittore));
        return;
    }
    auto* attesa = new AttesaProxy(
        descrittore, m_limiti.richiestaMs,
        [avanti = std::move(avanti)](qintptr d, const IntestazioneProxy& i) {
            avanti(d, i.indirizzo, i.porta);
        },
        server);
    ++m_inAttesaDiProxy;
    connect(attesa, &QObject::destroyed, this, [this] { --m_inAttesaDiProxy; });
}

bool GuardiaConnessioni::accogli(QTcpSocket* socket)
{
    const QString gruppo = gruppoDi(socket->peerAddress());
    const ContatoriConnessioni::Esito esito = m_contatori->entra(gruppo, m_limiti);
    if (esito != ContatoriConnessioni::Esito::accolta) {
        rifiutaSubito(socket, esito == ContatoriConnessioni::Esito::troppe
                                  ? rispostaDiRifiuto(503, "Service Unavailable",
                                                      QStringLiteral("troppe connessioni: riprova più tardi"))
                                  : rispostaDiRifiuto(429, "Too Many Requests",
                                                      QStringLiteral("troppe connessioni da qui")));
        return false;
    }
    auto* sorveglianza = new Sorveglianza(socket, m_limiti, m_contatori, gruppo);
    if (const QString nome = socket->peerName(); !nome.isEmpty()) {
        m_perNome.insert(nome, sorveglianza);
        connect(sorveglianza, &QObject::destroyed, this, [this, nome] { m_perNome.remove(nome); });
    }
    return true;
}

QString GuardiaConnessioni::nomeNuovo()
{
    return QStringLiteral("connessione-") + QString::number(++m_nomiDati);
}

void GuardiaConnessioni::tenuta(const QString& nome)
{
    if (const QPointer<Sorveglianza> s = m_perNome.value(nome))
        s->tenuta();
}

void GuardiaConnessioni::dopoIlServer(QTcpSocket* socket)
{
    if (auto* s = socket->findChild<Sorveglianza*>(QString(), Qt::FindDirectChildrenOnly))
        s->dopoIlServer();
}

} // namespace serrapasso
