#pragma once

#include <QHash>
#include <QObject>
#include <QTcpSocket>

namespace serrapasso {

// What one connection may make a server hold or wait for.
struct LimitiConnessioni
{
    qint64 intestazioneMassima = 16 * 1024; // request line and headers
    qint64 corpoMassimo = 4 << 20;          // declared or received
    int richiestaMs = 15'000;               // from the first byte (or the connection) to a whole request
    int inattivaMs = 75'000;                // keep-alive with nothing asked
    int perIndirizzo = 64;                  // open connections from one address (IPv6: one /64)
};

// Watches every connection of a server before the HTTP layer reads it:
// QtHttpServer buffers whole headers and bodies and never times a client out,
// so here a connection is refused as soon as it asks for more than the limits,
// takes too long, or its address already holds too many.
class GuardiaConnessioni : public QObject
{
    Q_OBJECT

public:
    explicit GuardiaConnessioni(LimitiConnessioni limiti, QObject* genitore = nullptr);

    // Puts a new socket under watch; false (the socket is answered 429 and
    // closes by itself) when its address holds too many connections already.
    bool accogli(QTcpSocket* socket);
    // Call once the HTTP layer has connected to the socket: from then on its
    // reads are seen as consumed.
    void dopoIlServer(QTcpSocket* socket);

    const LimitiConnessioni& limiti() const noexcept { return m_limiti; }

    // The bucket of an address: IPv4 as it is, IPv6 by its /64.
    static QString gruppoDi(const QHostAddress& indirizzo);

private:
    LimitiConnessioni m_limiti;
    QHash<QString, int> m_perIndirizzo;
};

// A whole HTTP answer that refuses and closes: `{"errore": errore}` in JSON.
QByteArray rispostaDiRifiuto(int stato, const char* motivo, const QString& errore);

} // namespace serrapasso
