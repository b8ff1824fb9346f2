#include "guardia_connessioni.h"

#include "sorveglianza.h"

#include <QTimer>

namespace serrapasso {

QByteArray rispostaDiRifiuto(int stato, const char* motivo, const QString& errore)
{
    const QByteArray corpo = "{\"errore\":\"" + errore.toUtf8() + "\"}";
    return "HTTP/1.1 " + QByteArray::number(stato) + ' ' + motivo +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(corpo.size()) +
           "\r\nConnection: close\r\n\r\n" + corpo;
}

GuardiaConnessioni::GuardiaConnessioni(LimitiConnessioni limiti, QObject* genitore)
    : QObject(genitore)
    , m_limiti(limiti)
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

bool GuardiaConnessioni::accogli(QTcpSocket* socket)
{
    const QString gruppo = gruppoDi(socket->peerAddress());
    int& aperte = m_perIndirizzo[gruppo];
    if (aperte >= m_limiti.perIndirizzo) {
        if (aperte == 0)
            m_perIndirizzo.remove(gruppo);
        socket->write(
            rispostaDiRifiuto(429, "Too Many Requests", QStringLiteral("troppe connessioni da qui")));
        socket->disconnectFromHost();
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        return false;
    }
    ++aperte;
    connect(socket, &QObject::destroyed, this, [this, gruppo] {
        const auto it = m_perIndirizzo.find(gruppo);
        if (it != m_perIndirizzo.end() && --it.value() <= 0)
            m_perIndirizzo.erase(it);
    });
    new Sorveglianza(socket, m_limiti);
    return true;
}

void GuardiaConnessioni::dopoIlServer(QTcpSocket* socket)
{
    if (auto* s = socket->findChild<Sorveglianza*>(QString(), Qt::FindDirectChildrenOnly))
        s->dopoIlServer();
}

} // namespace serrapasso
