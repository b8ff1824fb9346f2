#pragma once

#include <optional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace serrapasso {

// What the framing reader holds a connection to (the server's numbers are in LimitiConnessioni).
struct RegoleLettura
{
    qint64 intestazioneMassima; // blank lines, request line and headers
    qint64 corpoMassimo;        // declared
    QString percorsoSocket;     // the one path that may become a WebSocket; empty: none
};

// HTTP/1.1 framing as QtHttpServer 6.4 reads it, byte for byte, fed with the
// bytes a connection receives. Qt skips whitespace before a request line,
// takes LF or CRLF as line ends, ends the headers at the first empty line,
// reads Content-Length bytes of body, and hands a connection to its WebSocket
// server after a request whose Connection header holds "upgrade" and whose
// Upgrade value is "websocket". Wherever Qt reads more loosely than this
// (a malformed header line makes it ignore every header, a body that Qt
// would take for the next request), the reader refuses instead, so the two
// never disagree on where a request ends or on whether the socket left HTTP.
// It also says which deadline runs, in every phase; the watch over a socket
// keeps the timer. Pure: no sockets, no timers.
class LettoreRichieste
{
public:
    enum class Fase
    {
        tra, // between requests: nothing of the next one yet
        intestazione,
        corpo,
        ceduta, // an exact WebSocket upgrade: the bytes are no longer HTTP
        rifiutata
    };

    // The deadline that runs now: one always does.
    enum class Scadenza
    {
        richiesta, // from a request's first byte (or the connection's start) to its end, upgrade included
        risposta,  // from a whole request to its answer: a long poll may wait
        inattiva,  // after an answer, or a piece of it, was written: keep-alive, or a client not reading
        uscita     // refused: the answer is on its way, then the line closes
    };

    struct Rifiuto
    {
        int stato;
        const char* motivo; // the status line's reason
        QString errore;     // the sentence for {"errore": …}
    };

    explicit LettoreRichieste(RegoleLettura regole);

    // Reads these bytes, stopping at a refusal or at the end of an upgrade
    // request (what follows belongs to the WebSocket layer).
    void leggi(QByteArrayView byte);

    Fase fase() const noexcept { return m_fase; }
    // Whether part of a request has arrived and the rest has not.
    bool aMeta() const noexcept { return m_fase == Fase::intestazione || m_fase == Fase::corpo; }
    const std::optional<Rifiuto>& rifiuto() const noexcept { return m_rifiuto; }
    // Whole requests read so far (the upgrade included).
    qint64 complete() const noexcept { return m_complete; }
    // The head of the upgrade request the connection was ceded on (request line and headers).
    const QByteArray& intestazioneCeduta() const noexcept { return m_ceduta; }

    // The server wrote to the client (an answer, or another piece of one).
    void scritto();
    Scadenza scadenza() const noexcept { return m_scadenza; }
    // Grows each time the deadline starts again (a new request, an answer written).
    qint64 generazione() const noexcept { return m_generazione; }

private:
    void byteDiIntestazione(char c);
    void fineIntestazione();
    void rifiuta(int stato, const char* motivo, QString errore);
    void leggiByte(QByteArrayView byte);
    void imposta(Scadenza scadenza);

    RegoleLettura m_regole;
    Fase m_fase = Fase::tra;
    std::optional<Rifiuto> m_rifiuto;
    QByteArray m_riga;         // the request line, until its LF
    QByteArray m_intestazioni; // after the request line, until the empty line
    bool m_rigaLetta = false;
    qint64 m_letti = 0; // bytes of this request's head, blank lines before it included
    qint64 m_corpoRestante = 0;
    qint64 m_complete = 0;
    QByteArray m_ceduta;
    Scadenza m_scadenza = Scadenza::richiesta; // a connection that never asks anything
    qint64 m_generazione = 0;
};

} // namespace serrapasso
