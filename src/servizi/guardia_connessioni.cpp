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

QString chiavePeer(const QHostAddress& indirizzo, quint16 porta)
{
    return indirizzo.toString() + u' ' + QString::number(porta);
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
        socket->write(
            esito == ContatoriConnessioni::Esito::troppe
                ? rispostaDiRifiuto(503, "Service Unavailable",
                                    QStringLiteral("troppe connessioni: riprova più tardi"))
                : rispostaDiRifiuto(429, "Too Many Requests", QStringLiteral("troppe connessioni da qui")));
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return false;
    }
    auto* sorveglianza = new Sorveglianza(socket, m_limiti, m_contatori, gruppo);
    const QString peer = chiavePeer(socket->peerAddress(), socket->peerPort());
    m_perPeer.insert(peer, sorveglianza);
    connect(sorveglianza, &QObject::destroyed, this, [this, peer] {
        // A newer connection may have taken the same peer's key meanwhile.
        if (const auto it = m_perPeer.constFind(peer); it != m_perPeer.cend() && it->isNull())
            m_perPeer.erase(it);
    });
    return true;
}

void GuardiaConnessioni::tenuta(const QHostAddress& indirizzo, quint16 porta)
{
    if (const QPointer<Sorveglianza> s = m_perPeer.value(chiavePeer(indirizzo, porta)))
        s->tenuta();
}

void GuardiaConnessioni::dopoIlServer(QTcpSocket* socket)
{
    if (auto* s = socket->findChild<Sorveglianza*>(QString(), Qt::FindDirectChildrenOnly))
        s->dopoIlServer();
}

} // namespace serrapasso
