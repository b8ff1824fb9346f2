#include "lettore_richieste.h"

#include <QList>

namespace serrapasso {

namespace {

// Qt's header parser takes at most 100 fields; a longer line than this is no
// header any client of ours sends.
constexpr qsizetype campiMassimi = 100;
constexpr qsizetype rigaMassima = 8 * 1024;
constexpr int cifreMassime = 18; // fits a qint64, whatever the digits

bool spazioIniziale(char c)
{
    // What Qt skips before a request line.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v';
}

bool carattereToken(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool token(QByteArrayView testo)
{
    if (testo.isEmpty())
        return false;
    for (const char c : testo)
        if (!carattereToken(c))
            return false;
    return true;
}

bool valoreStampabile(QByteArrayView testo)
{
    for (const char c : testo) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

bool uguale(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether a comma-separated list holds this token (Connection: keep-alive, Upgrade).
bool contieneToken(QByteArrayView lista, QByteArrayView cercato)
{
    for (const QByteArray& parte : lista.toByteArray().split(','))
        if (uguale(parte.trimmed(), cercato))
            return true;
    return false;
}

struct Campo
{
    QByteArray nome;
    QByteArray valore;
};

} // namespace

LettoreRichieste::LettoreRichieste(RegoleLettura regole)
    : m_regole(std::move(regole))
{}

void LettoreRichieste::leggi(QByteArrayView byte)
{
    if (byte.isEmpty() || m_fase == Fase::ceduta || m_fase == Fase::rifiutata)
        return;
    const bool eraAMeta = aMeta();
    const qint64 prima = m_complete;
    leggiByte(byte);
    switch (m_fase) {
    case Fase::rifiutata:
        return imposta(Scadenza::uscita);
    case Fase::ceduta:
        // The upgrade's own request deadline runs on until the WebSocket layer holds the socket.
        if (!eraAMeta)
            imposta(Scadenza::richiesta);
        return;
    case Fase::intestazione:
    case Fase::corpo:
        // The first byte of a request: from here it has a deadline, however it trickles.
        if (!eraAMeta || m_complete > prima)
            imposta(Scadenza::richiesta);
        return;
    case Fase::tra:
        if (m_complete > prima)
            imposta(Scadenza::risposta);
        return;
    }
}

void LettoreRichieste::scritto()
{
    if (m_fase == Fase::ceduta || m_fase == Fase::rifiutata || aMeta())
        return;
    imposta(Scadenza::inattiva);
}

void LettoreRichieste::imposta(Scadenza scadenza)
{
    m_scadenza = scadenza;
    ++m_generazione;
}

void LettoreRichieste::leggiByte(QByteArrayView byte)
{
    qsizetype i = 0;
    while (i < byte.size()) {
        switch (m_fase) {
        case Fase::ceduta:
        case Fase::rifiutata:
            return;
        case Fase::tra:
            m_fase = Fase::intestazione;
            [[fallthrough]];
        case Fase::intestazione:
            byteDiIntestazione(byte[i++]);
            break;
        case Fase::corpo: {
            const qint64 quanti = std::min<qint64>(byte.size() - i, m_corpoRestante);
            m_corpoRestante -= quanti;
            i += quanti;
            if (m_corpoRestante == 0) {
                ++m_complete;
                m_fase = Fase::tra;
            }
            break;
        }
        }
    }
}

void LettoreRichieste::byteDiIntestazione(char c)
{
    if (++m_letti > m_regole.intestazioneMassima)
        return rifiuta(431, "Request Header Fields Too Large", QStringLiteral("intestazioni troppo grandi"));
    if (!m_rigaLetta) {
        if (m_riga.isEmpty() && spazioIniziale(c))
            return; // Qt skips it; the request's deadline runs all the same
        if (c != '\n') {
            m_riga.append(c);
            return;
        }
        m_rigaLetta = true;
        return;
    }
    m_intestazioni.append(c);
    if (c != '\n')
        return;
    // Where Qt ends the headers: an empty line, or none at all after the request line.
    if (m_intestazioni.endsWith("\n\r\n") || m_intestazioni.endsWith("\n\n") || m_intestazioni == "\r\n" ||
        m_intestazioni == "\n")
        fineIntestazione();
}

void LettoreRichieste::fineIntestazione()
{
    const auto rifiutaRichiesta = [this] {
        rifiuta(400, "Bad Request", QStringLiteral("richiesta HTTP non valida"));
    };

    // The request line, strictly: METHOD SP TARGET SP HTTP/1.x (Qt reads it more loosely).
    QByteArray riga = m_riga;
    if (riga.endsWith('\r'))
        riga.chop(1);
    const QList<QByteArray> parti = riga.split(' ');
    if (parti.size() != 3 || !token(parti[0]) || parti[1].isEmpty() ||
        (parti[2] != "HTTP/1.1" && parti[2] != "HTTP/1.0"))
        return rifiutaRichiesta();
    for (const char c : parti[1]) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f)
            return rifiutaRichiesta();
    }

    // The fields, only in the plain form: Qt drops every header when one line is
    // malformed, and a body it no longer sees would be read as the next request.
    QList<Campo> campi;
    QByteArrayView resto(m_intestazioni);
    while (!resto.isEmpty()) {
        const qsizetype fine = resto.indexOf('\n');
        QByteArrayView linea = resto.first(fine);
        resto = resto.sliced(fine + 1);
        if (linea.endsWith('\r'))
            linea.chop(1);
        if (linea.isEmpty())
            break; // the empty line that ends them
        const qsizetype due = linea.indexOf(':');
        if (due <= 0 || linea.size() > rigaMassima || campi.size() >= campiMassimi ||
            !token(linea.first(due)) || !valoreStampabile(linea.sliced(due + 1)))
            return rifiutaRichiesta();
        campi.append(
            {linea.first(due).toByteArray().toLower(), linea.sliced(due + 1).trimmed().toByteArray()});
    }

    std::optional<qint64> lunghezza;
    std::optional<QByteArray> connessione; // the first Connection field: the one Qt reads
    bool connessioneUpgrade = false;
    QList<QByteArray> upgrade;
    for (const Campo& campo : std::as_const(campi)) {
        if (campo.nome == "content-length") {
            const QByteArray& v = campo.valore;
            if (v.isEmpty() || v.size() > cifreMassime ||
                !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return rifiuta(400, "Bad Request", QStringLiteral("Content-Length non valido"));
            const qint64 n = v.toLongLong();
            if (lunghezza && *lunghezza != n)
                return rifiuta(400, "Bad Request", QStringLiteral("Content-Length non valido"));
            lunghezza = n;
        } else if (campo.nome == "transfer-encoding") {
            return rifiuta(411, "Length Required", QStringLiteral("serve un Content-Length"));
        } else if (campo.nome == "connection") {
            if (!connessione)
                connessione = campo.valore;
            connessioneUpgrade = connessioneUpgrade || campo.valore.toLower().contains("upgrade");
        } else if (campo.nome == "upgrade") {
            upgrade.append(campo.valore);
        }
    }
    if (lunghezza.value_or(0) > m_regole.corpoMassimo)
        return rifiuta(413, "Payload Too Large", QStringLiteral("corpo troppo grande"));

    if (connessioneUpgrade || !upgrade.isEmpty()) {
        // Qt hands over on "upgrade" anywhere in the first Connection field and an Upgrade
        // equal to "websocket"; we cede only where both readings say so, exactly.
        const QByteArrayView percorso =
            QByteArrayView(parti[1]).first(parti[1].contains('?') ? parti[1].indexOf('?') : parti[1].size());
        const bool esatta = parti[0] == "GET" && !m_regole.percorsoSocket.isEmpty() &&
                            percorso == m_regole.percorsoSocket.toLatin1() && lunghezza.value_or(0) == 0 &&
                            connessione && contieneToken(*connessione, "upgrade") && upgrade.size() == 1 &&
                            uguale(upgrade.front(), "websocket");
        if (!esatta)
            return rifiuta(400, "Bad Request", QStringLiteral("upgrade non valido"));
        ++m_complete;
        m_fase = Fase::ceduta;
        m_ceduta = m_riga + '\n' + m_intestazioni;
        return;
    }

    m_riga.clear();
    m_intestazioni.clear();
    m_rigaLetta = false;
    m_letti = 0;
    m_corpoRestante = lunghezza.value_or(0);
    if (m_corpoRestante > 0) {
        m_fase = Fase::corpo;
    } else {
        ++m_complete;
        m_fase = Fase::tra;
    }
}

void LettoreRichieste::rifiuta(int stato, const char* motivo, QString errore)
{
    m_fase = Fase::rifiutata;
    m_rifiuto = Rifiuto{stato, motivo, std::move(errore)};
}

} // namespace serrapasso
