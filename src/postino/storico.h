#pragma once

#include "archivio_postino.h"

#include <functional>
#include <optional>
#include <utility>

namespace serrapasso {

// The group's history as the relay saw it: one event per request, answer,
// use of a deposit, pairing, proposal and ledger entry, pushed as "storico"
// to the devices that saw the event. The oldest events beyond the limit go.
class Storico
{
public:
    // `n`: the event's row, which other relay processes read to push it to their own sockets.
    using Recapito = std::function<void(qint64 n, const QStringList& chi, const Json& messaggio)>;

    Storico(ArchivioPostino& archivio, int limite, Recapito recapito);

    // voce: the event's fields after "quando" and "evento".
    void registra(qint64 quando, const QString& evento, const Json& campi, const QStringList& destinatari);
    // An event another process stored: who saw it and the push, or nothing when it is gone.
    std::optional<std::pair<QStringList, Json>> evento(qint64 n);

private:
    ArchivioPostino& m_archivio;
    int m_limite;
    Recapito m_recapito;
    qint64 m_scritti = 0;
};

} // namespace serrapasso
