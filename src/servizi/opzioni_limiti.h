#pragma once

#include "guardia_connessioni.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace serrapasso {

// The command-line options of a server's connection limits, the same on
// every server of ours: --connessioni-per-indirizzo, --connessioni,
// --tempo-richiesta, --tempo-inattivo and --proxy-fidati.
class OpzioniLimiti
{
public:
    explicit OpzioniLimiti(int totaliDelSistema = LimitiConnessioni::totaliDelSistema());

    void aggiungiA(QCommandLineParser& parser) const;
    // The limits as given, over `base` (body size, answer wait, socket path);
    // std::runtime_error naming the option for a value that is not a positive number.
    LimitiConnessioni leggi(const QCommandLineParser& parser, LimitiConnessioni base) const;

private:
    QCommandLineOption m_perIndirizzo;
    QCommandLineOption m_totali;
    QCommandLineOption m_tempoRichiesta;
    QCommandLineOption m_tempoInattivo;
    QCommandLineOption m_proxyFidati;
};

// A whole positive number of an option, or std::runtime_error naming it.
qint64 positivo(const QCommandLineParser& parser, const QCommandLineOption& opzione);

} // namespace serrapasso
