#include "sorveglianza.h"

#include <algorithm>
#include <optional>

namespace serrapasso {

namespace {

// Where the headers end: the first empty line, CRLF or bare LF.
qsizetype fineIntestazioni(const QByteArray& testo, qsizetype da)
{
    for (qsizetype i = std::max<qsizetype>(da, 0); i < testo.size(); ++i) {
        if (testo[i] != '\n')
            continue;
        if (i + 1 < testo.size() && testo[i + 1] == '\n')
            return i + 2;
        if (i + 2 < testo.size() && testo[i + 1] == '\r' && testo[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

} // namespace

Sorveglianza::Sorveglianza(QTcpSocket* socket, const LimitiConnessioni& limiti)
    : QObject(socket)
    , m_socket(socket)
    , m_limiti(limiti)
{
    m_tempo.setSingleShot(true);
    connect(&m_tempo, &QTimer::timeout, this, &Sorveglianza::scadute);
    // Connected before the HTTP layer's own slot, so every byte is seen before it is buffered there.
    connect(socket, &QTcpSocket::readyRead, this, &Sorveglianza::arrivati);
    connect(socket, &QTcpSocket::bytesWritten, this, &Sorveglianza::scritti);
    m_tempo.start(m_limiti.richiestaMs); // a connection that never asks anything
}

void Sorveglianza::dopoIlServer()
{
    // After the HTTP layer's slot: what it left unread is not new next time.
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_fase != Fase::rifiutata)
            m_nonLetti = m_socket->bytesAvailable();
    });
}

void Sorveglianza::arrivati()
{
    if (m_fase == Fase::rifiutata) {
        m_socket->skip(m_socket->bytesAvailable()); // drained, so the client can read our answer
        return;
    }
    if (m_fase == Fase::ceduta)
        return;
    const qint64 disponibili = m_socket->bytesAvailable();
    const qint64 nuovi = disponibili - m_nonLetti;
    if (nuovi > 0)
        consuma(m_socket->peek(disponibili).right(nuovi));
}

void Sorveglianza::consuma(const QByteArray& nuovi)
{
    qsizetype i = 0;
    while (i < nuovi.size()) {
        if (m_fase == Fase::risposta || (m_fase == Fase::intestazione && m_intestazione.isEmpty())) {
            // The first byte of a request: from here it has a deadline.
            m_fase = Fase::intestazione;
            m_tempo.start(m_limiti.richiestaMs);
        }
        if (m_fase == Fase::intestazione) {
            const qsizetype prima = m_intestazione.size();
            const qsizetype quanti =
                std::min<qsizetype>(nuovi.size() - i, m_limiti.intestazioneMassima + 4 - prima);
            m_intestazione.append(nuovi.constData() + i, quanti);
            const qsizetype fine = fineIntestazioni(m_intestazione, prima - 2);
            if (fine < 0) {
                if (m_intestazione.size() > m_limiti.intestazioneMassima)
                    return rifiuta(431, "Request Header Fields Too Large",
                                   QStringLiteral("intestazioni troppo grandi"));
                i += quanti;
                continue;
            }
            i += fine - prima;
            m_intestazione.truncate(fine);
            fineIntestazione();
            m_intestazione.clear();
            if (m_fase == Fase::rifiutata || m_fase == Fase::ceduta)
                return;
        } else if (m_fase == Fase::corpo) {
            const qint64 quanti = std::min<qint64>(nuovi.size() - i, m_corpoRestante);
            m_corpoRestante -= quanti;
            i += quanti;
        } else {
            return;
        }
        if (m_fase == Fase::corpo && m_corpoRestante == 0) {
            // Whole: the server answers in its own time (a long poll may wait).
            m_fase = Fase::risposta;
            m_tempo.stop();
        }
    }
}

void Sorveglianza::fineIntestazione()
{
    std::optional<qint64> lunghezza;
    bool connessioneUpgrade = false;
    bool websocket = false;
    const QList<QByteArray> righe = m_intestazione.split('\n');
    for (qsizetype r = 1; r < righe.size(); ++r) {
        const QByteArray riga = righe[r].trimmed();
        const qsizetype due = riga.indexOf(':');
        if (due <= 0)
            continue;
        const QByteArray nome = riga.left(due).trimmed().toLower();
        const QByteArray valore = riga.mid(due + 1).trimmed();
        if (nome == "content-length") {
            bool numero = false;
            const qint64 n = valore.toLongLong(&numero);
            if (!numero || n < 0 || (lunghezza && *lunghezza != n))
                return rifiuta(400, "Bad Request", QStringLiteral("Content-Length non valido"));
            lunghezza = n;
        } else if (nome == "transfer-encoding") {
            return rifiuta(411, "Length Required", QStringLiteral("serve un Content-Length"));
        } else if (nome == "connection") {
            connessioneUpgrade = connessioneUpgrade || valore.toLower().contains("upgrade");
        } else if (nome == "upgrade") {
            websocket = websocket || valore.toLower().contains("websocket");
        }
    }
    if (lunghezza.value_or(0) > m_limiti.corpoMassimo)
        return rifiuta(413, "Payload Too Large", QStringLiteral("corpo troppo grande"));
    if (connessioneUpgrade && websocket) {
        // The WebSocket layer takes the socket over with limits of its own.
        m_fase = Fase::ceduta;
        m_tempo.stop();
        return;
    }
    m_corpoRestante = lunghezza.value_or(0);
    m_fase = Fase::corpo;
}

void Sorveglianza::scritti()
{
    if (m_socket->bytesToWrite() > 0 || m_fase == Fase::ceduta || m_fase == Fase::rifiutata)
        return;
    const bool aMetaRichiesta = m_fase == Fase::corpo || !m_intestazione.isEmpty();
    if (aMetaRichiesta)
        return;
    // Answered (or still streaming a file): idle from the last byte written.
    m_fase = Fase::intestazione;
    m_tempo.start(m_limiti.inattivaMs);
}

void Sorveglianza::rifiuta(int stato, const char* motivo, const QString& errore)
{
    m_fase = Fase::rifiutata;
    m_tempo.stop();
    // Nobody else reads this socket any more: what arrives is dropped, never buffered.
    QObject::disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    connect(m_socket, &QTcpSocket::readyRead, this, &Sorveglianza::arrivati);
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->skip(m_socket->bytesAvailable());
    m_socket->write(rispostaDiRifiuto(stato, motivo, errore));
    // A client still sending gets a moment to read the answer (closing now, with
    // its bytes unread, would reset the line and lose the answer); then it goes.
    QTimer::singleShot(2000, m_socket, [s = m_socket] { s->abort(); });
}

void Sorveglianza::scadute()
{
    m_fase = Fase::rifiutata;
    m_socket->abort();
}

} // namespace serrapasso
