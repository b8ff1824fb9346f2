#pragma once

#include "guardia_connessioni.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

namespace serrapasso {

// The watch over one connection, a child of its socket. It reads HTTP/1.1
// framing only as far as it must: where headers end, Content-Length, a
// Transfer-Encoding or an Upgrade; and it times each request and each
// idle keep-alive.
class Sorveglianza : public QObject
{
    Q_OBJECT

public:
    Sorveglianza(QTcpSocket* socket, const LimitiConnessioni& limiti);

    void dopoIlServer();

private:
    enum class Fase
    {
        intestazione,
        corpo,
        risposta,
        ceduta,
        rifiutata
    };

    void arrivati();
    void scritti();
    void consuma(const QByteArray& nuovi);
    void fineIntestazione();
    void rifiuta(int stato, const char* motivo, const QString& errore);
    void scadute();

    QTcpSocket* m_socket;
    LimitiConnessioni m_limiti;
    Fase m_fase = Fase::intestazione;
    QByteArray m_intestazione;
    qint64 m_corpoRestante = 0;
    qint64 m_nonLetti = 0; // left unread by the HTTP layer after its last read
    bool m_upgrade = false;
    QTimer m_tempo;
};

} // namespace serrapasso
