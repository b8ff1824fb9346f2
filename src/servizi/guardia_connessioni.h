#pragma once

#include "intestazione_proxy.h"

#include <functional>
#include <memory>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace serrapasso {

class Sorveglianza;

// What one connection may make a server hold or wait for.
struct LimitiConnessioni
{
    qint64 intestazioneMassima = 16 * 1024; // request line and headers
    qint64 corpoMassimo = 4 << 20;          // declared or received
    int richiestaMs = 15'000;               // from the first byte (or the connection) to a whole request
    int rispostaMs = 75'000;                // from a whole request to the first byte of its answer
    int inattivaMs = 75'000; // keep-alive with nothing asked, or an answer the client stopped reading
    int perIndirizzo = 64;   // open connections from one address (IPv6: one /64)
    int totali = 1000;       // open connections in all
    QString percorsoSocket;  // the path a WebSocket upgrade may ask for; empty: none
    // Balancers whose connections start with a PROXY v2 header naming the client:
    // limits count that client, and requests see it as their remote address.
    QList<ReteFidata> proxyFidati;

    // The ceiling of open connections this process can keep: its descriptor limit, less
    // what the rest of it (database, files, listening sockets) may need.
    static int totaliDelSistema();
};

// How many connections are open, per address and in all. Shared by the guard
// and the watch of every socket, which gives its count back when the socket
// goes, whoever deletes it and in whatever order.
class ContatoriConnessioni
{
public:
    enum class Esito
    {
        accolta,
        troppeDaQui,
        troppe
    };

    Esito entra(const QString& indirizzo, const LimitiConnessioni& limiti);
    void lascia(const QString& indirizzo);

private:
    QHash<QString, int> m_perIndirizzo;
    int m_totali = 0;
};

// Watches every connection of a server before the HTTP layer reads it:
// QtHttpServer buffers whole headers and bodies and never times a client out,
// so here a connection is refused as soon as it asks for more than the limits,
// takes too long, or its address (or the server) already holds too many.
class GuardiaConnessioni : public QObject
{
    Q_OBJECT

public:
    explicit GuardiaConnessioni(LimitiConnessioni limiti, QObject* genitore = nullptr);

    // `avanti` with a new connection's descriptor and the client's address: at
    // once (a null address: the socket's own), or, from a trusted balancer,
    // once its PROXY header came within the request deadline.
    using Origine = std::function<void(qintptr descrittore, const QHostAddress& indirizzo, quint16 porta)>;
    void attendiOrigine(qintptr descrittore, QObject* server, Origine avanti);

    // Puts a new socket under watch; false (the socket is answered 429, or 503 past
    // the server's ceiling, and closes by itself) when there is no room for it.
    bool accogli(QTcpSocket* socket);
    // Call once the HTTP layer has connected to the socket: from then on its
    // reads are seen as consumed.
    void dopoIlServer(QTcpSocket* socket);

    // The name a new socket carries as its peer's (SocketDietroProxy::nomina):
    // unique to the connection, since a balancer can name one client address
    // and port on several. Qt's WebSocket keeps only the socket's peer to show.
    QString nomeNuovo();
    // A WebSocket's owner took the connection of this name (QWebSocket::peerName):
    // its watch stops timing it. Until then, past the upgrade, the request
    // deadline still runs, so a handshake nobody finishes is cut.
    void tenuta(const QString& nome);

    const LimitiConnessioni& limiti() const noexcept { return m_limiti; }

    // The bucket of an address: IPv4 as it is, IPv6 by its /64.
    static QString gruppoDi(const QHostAddress& indirizzo);

private:
    LimitiConnessioni m_limiti;
    std::shared_ptr<ContatoriConnessioni> m_contatori = std::make_shared<ContatoriConnessioni>();
    int m_inAttesaDiProxy = 0; // descriptors held for their PROXY header, within `totali`
    QHash<QString, QPointer<Sorveglianza>> m_perNome; // every watched connection, by its name
    quint64 m_nomiDati = 0;
};

// A server's socket whose peer can be set to the client a balancer names.
template <typename Socket> class SocketDietroProxy : public Socket
{
public:
    using Socket::Socket;

    void impostaOrigine(const QHostAddress& indirizzo, quint16 porta)
    {
        if (indirizzo.isNull())
            return;
        this->setPeerAddress(indirizzo);
        this->setPeerPort(porta);
    }

    // A server's socket looks up no peer name: the guard's name for it goes there.
    void nomina(const QString& nome) { this->setPeerName(nome); }
};

// A whole HTTP answer that refuses and closes: `{"errore": errore}` in JSON.
QByteArray rispostaDiRifiuto(int stato, const char* motivo, const QString& errore);

} // namespace serrapasso
