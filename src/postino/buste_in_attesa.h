#pragma once

#include "archivio_postino.h"
#include "core/stato/stato.h"

#include <memory>
#include <optional>
#include <QHash>

namespace serrapasso {

// One envelope a host sent for the devices: an access request ("richiesta"),
// a store, an amend or a proposal, until the first device answers it or it
// expires, and then until its host had time to collect the answer.
struct Pendente
{
    QString id;
    QString tipo; // the envelope's type
    QString host;
    Json busta;
    std::optional<QString> firmaToken;
    Json dati; // the envelope's payload, read when it arrived
    qint64 creato = 0;
    qint64 scade = 0;
    std::optional<Json> esito; // the device's answer envelope, or {"scaduta": true}
    QString da;                // the device that answered
    std::optional<qint64> chiuso;

    bool aperto() const { return !chiuso; }
    bool scaduto() const { return esito && esito->contains("scaduta"); }
    // The item name devices are chosen by (empty for a proposal).
    QString voce() const;
};

// Who may receive (and so answer) a pending envelope: the devices whose live
// person may approve the item and whose host may ask for it; for a proposal,
// the devices of owners, and only when the proposing computer is an owner's.
bool puoRicevere(const Stato& stato, const QString& dispositivo, const Pendente& pendente);
QStringList destinatari(const Stato& stato, const Pendente& pendente);

// The envelopes still pending or recently ended. Every change is one
// conditional statement, so that several relay processes on one shared
// database decide each envelope once; memory is a cache of the rows, read
// again at each use when the database is shared.
class Pendenti
{
public:
    Pendenti(ArchivioPostino& archivio, Protocollo protocollo);

    // Reads back what was pending before a restart.
    void carica();

    Pendente* trova(const QString& id);
    // Stores a new envelope unless its id is taken (by another process meanwhile): nullptr then.
    Pendente* aggiungi(Pendente pendente);
    // Closes it with this answer only if it is still open, its time is not over and
    // the ledger still ends at `ultimoSeq` (the answer was judged on it); false otherwise.
    bool chiudi(Pendente& pendente, Json esito, const QString& da, qint64 adesso, qint64 ultimoSeq);
    QList<Pendente*> aperti();
    // How many are open for this host: asked at every request.
    int apertiDi(const QString& host);
    // The open ones whose time is over, now closed as expired by this call (each row once).
    QList<Pendente*> scadi(qint64 adesso);
    // Forgets what ended more than `conserva` seconds ago.
    void dimentica(qint64 adesso, qint64 conserva);
    qsizetype quanti() const { return m_tutti.size(); }

private:
    Pendente* daRiga(const QVariantMap& riga);
    // After a statement ran again on a new connection: whether the row holds
    // what this process wrote, its first run having landed.
    bool rigaNostra(const QString& id, const QVariantMap& valori);
    void dimenticaDallaCache(const QString& id);
    void contaAperto(const Pendente& pendente, int quanto);

    ArchivioPostino& m_archivio;
    Protocollo m_protocollo;
    QHash<QString, std::shared_ptr<Pendente>> m_tutti;
    QHash<QString, int> m_apertiPerHost;
};

} // namespace serrapasso
