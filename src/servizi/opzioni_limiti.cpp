/*
 * Declares the command-line options for connection limits and turns their values into a
 * LimitiConnessioni. The parser must be given the options through aggiungiA and have processed the
 * arguments before leggi is called. Defaults are stored as text in the options, so they pass
 * through the same checks as typed values.
 */
#include "opzioni_limiti.h"

#include <algorithm>
#include <stdexcept>

namespace serrapasso {

// Text that is not a number, or one too large for a qint64, fails the conversion and throws just
// as zero and negatives do.
qint64 positivo(const QCommandLineParser& parser, const QCommandLineOption& opzione)
{
    bool numero = false;
    const qint64 valore = parser.value(opzione).toLongLong(&numero);
    if (!numero || valore <= 0)
        throw std::runtime_error("--" + opzione.names().front().toStdString() + " vuole un numero positivo");
    return valore;
}

OpzioniLimiti::OpzioniLimiti(int totaliDelSistema)
    : m_perIndirizzo(QStringLiteral("connessioni-per-indirizzo"),
                     QStringLiteral("Open connections one address (an IPv6 /64) may hold (default 64)."),
                     QStringLiteral("N"), QStringLiteral("64"))
    , m_totali(QStringLiteral("connessioni"),
               QStringLiteral("Open connections in all; past them a new one gets 503 (default: the\n"
                              "descriptor limit less a margin, %1 here).")
                   .arg(totaliDelSistema),
               QStringLiteral("N"), QString::number(totaliDelSistema))
    , m_tempoRichiesta(QStringLiteral("tempo-richiesta"),
                       QStringLiteral("Seconds a connection has to send a whole request (default 15)."),
                       QStringLiteral("SECONDI"), QStringLiteral("15"))
    , m_tempoInattivo(QStringLiteral("tempo-inattivo"),
                      QStringLiteral("Seconds a kept-alive connection may ask nothing, or leave an\n"
                                     "answer unread (default 75)."),
                      QStringLiteral("SECONDI"), QStringLiteral("75"))
    , m_proxyFidati(
          QStringLiteral("proxy-fidati"),
          QStringLiteral("Balancers (addresses or CIDR networks, comma-separated) whose\n"
                         "connections start with a PROXY protocol v2 header naming the client\n"
                         "(HAProxy: send-proxy-v2); limits then count that client (default: none)."),
          QStringLiteral("RETI"))
{}

void OpzioniLimiti::aggiungiA(QCommandLineParser& parser) const
{
    parser.addOptions({m_perIndirizzo, m_totali, m_tempoRichiesta, m_tempoInattivo, m_proxyFidati});
}

LimitiConnessioni OpzioniLimiti::leggi(const QCommandLineParser& parser, LimitiConnessioni base) const
{
    // Seconds to milliseconds, capped at one hour before multiplying so the result fits an int: 15
    // gives 15000, and 7200 gives 3600000.
    const auto secondi = [&](const QCommandLineOption& o) {
        return static_cast<int>(std::min<qint64>(positivo(parser, o), 3600) * 1000);
    };
    // Larger values are lowered to the cap without an error. The cap comes before the cast, which
    // could otherwise wrap a huge number into a small or negative limit.
    base.perIndirizzo = static_cast<int>(std::min<qint64>(positivo(parser, m_perIndirizzo), 100'000));
    base.totali = static_cast<int>(std::min<qint64>(positivo(parser, m_totali), 1'000'000));
    base.richiestaMs = secondi(m_tempoRichiesta);
    base.inattivaMs = secondi(m_tempoInattivo);
    // Replaces whatever list base carried, even when the option was not given. A malformed entry
    // throws from leggiRetiFidate.
    base.proxyFidati = leggiRetiFidate(parser.value(m_proxyFidati));
    return base;
}

} // namespace serrapasso
