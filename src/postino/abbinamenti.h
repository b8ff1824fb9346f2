#pragma once

#include "archivio_postino.h"
#include "core/stato/stato.h"

#include <memory>
#include <optional>
#include <QHash>

namespace serrapasso {

// A new device or host that asked to join, until a member confirms it with a
// "dispositivo+" or "host+" entry, or its time runs out.
struct Abbinamento
{
    QString id;
    QString tipo; // "host" for an agent's computer, "dispositivo" for an approving device
    QString pub;
    QString nome;
    std::optional<QString> piattaforma;
    std::optional<QString> persona;
    QString codice;
    qint64 creato = 0;
    qint64 scade = 0;
    bool approvato = false;

    bool host() const { return tipo == QLatin1String("host"); }
    // The push that asks a device to confirm it.
    Json messaggio() const;
};

// Whether a device may confirm a pairing: an owner's, or the device of the
// person the pairing is for.
bool puoConfermare(const Stato& stato, const QString& dispositivo, const Abbinamento& abbinamento);

// The pairings waiting or recently approved. On a shared database the rows
// are the truth: each is read again at use, created only if its key has no
// pairing waiting, approved once.
class Abbinamenti
{
public:
    explicit Abbinamenti(ArchivioPostino& archivio);

    void carica();
    const Abbinamento* trova(const QString& id);
    const Abbinamento* inAttesaPer(const QString& pub);
    // Stores a new pairing unless its key has one waiting already: nullptr then.
    const Abbinamento* aggiungi(Abbinamento abbinamento);
    QList<const Abbinamento*> inAttesa();
    // Those whose key the ledger now holds, now approved.
    QList<const Abbinamento*> approvaDa(const Stato& stato);
    // Removes the ones whose time is over; the removed ones that were still waiting.
    QList<Abbinamento> scadi(qint64 adesso);

private:
    const Abbinamento* daRiga(const QVariantMap& riga);
    QList<const Abbinamento*> inOrdine() const;

    ArchivioPostino& m_archivio;
    QHash<QString, std::shared_ptr<Abbinamento>> m_tutti;
};

} // namespace serrapasso
