#pragma once

#include "guardia_connessioni.h"
#include "lettore_richieste.h"

#include <memory>
#include <QObject>
#include <QTimer>

namespace serrapasso {

// The watch over one connection, a child of its socket: it lives and dies
// with the socket, whoever holds it (the HTTP layer, the WebSocket layer),
// and so does the connection's count. It reads each request's framing
// (LettoreRichieste) before the HTTP layer does, refuses what breaks the
// limits, and keeps one deadline running in every phase: the request being
// sent, the answer being waited for, the answer being read, the idle
// keep-alive, and the upgrade until the WebSocket layer holds the socket.
class Sorveglianza : public QObject
{
    Q_OBJECT

public:
    Sorveglianza(QTcpSocket* socket, const LimitiConnessioni& limiti,
                 std::shared_ptr<ContatoriConnessioni> contatori, QString indirizzo);
    ~Sorveglianza() override;

    void dopoIlServer();
    // The WebSocket layer handed the connection to its owner, whose deadlines rule from now on.
    void tenuta();

private:
    void arrivati();
    void scritti();
    void avviaTempo();
    void rifiuta();
    void scadute();

    QTcpSocket* m_socket;
    LimitiConnessioni m_limiti;
    std::shared_ptr<ContatoriConnessioni> m_contatori;
    QString m_indirizzo;
    LettoreRichieste m_lettore;
    bool m_conServer = false;
    bool m_tenuta = false;
    qint64 m_nonLetti = 0; // left unread by the HTTP layer after its last read
    QTimer m_tempo;
};

} // namespace serrapasso
