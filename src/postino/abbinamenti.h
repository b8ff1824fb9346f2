#pragma once

#include "archivio_postino.h"
#include "core/stato/stato.h"

#include <optional>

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

class Abbinamenti
{
public:
    explicit Abbinamenti(ArchivioPostino& archivio);

    void carica();
    const Abbinamento* trova(const QString& id) const;
    const Abbinamento* inAttesaPer(const QString& pub) const;
    const Abbinamento& aggiungi(Abbinamento abbinamento);
    QList<const Abbinamento*> inAttesa() const;
    // Those whose key the ledger now holds, now approved.
    QList<const Abbinamento*> approvaDa(const Stato& stato);
    // Removes the ones whose time is over; the removed ones that were still waiting.
    QList<Abbinamento> scadi(qint64 adesso);

private:
    ArchivioPostino& m_archivio;
    QList<Abbinamento> m_tutti;
};

} // namespace serrapasso
