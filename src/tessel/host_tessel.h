#pragma once

#include "archivio_host.h"
#include "core/stato/stato.h"
#include "postino_host.h"

#include <memory>
#include <optional>

namespace serrapasso {

// This computer as a paired host of one group: its key, its relay, the
// group's genesis, and the agent session it speaks for.
class HostTessel
{
public:
    // Fails with a clear message when this computer is not paired.
    static QCoro::Task<std::unique_ptr<HostTessel>> apri(ArchivioHost* archivio);

    const Firmatario& chiave() const { return m_chiave; }
    const Protocollo& protocollo() const { return m_protocollo; }
    PostinoHost& postino() { return *m_postino; }
    ArchivioHost& archivio() { return *m_archivio; }

    // The group as this computer folds it itself from the ledger, pinned to
    // the genesis it learnt when pairing: the relay's word is never taken for
    // who may approve.
    QCoro::Task<Stato> stato();

    // The agent session: chosen by --sessione, $TESSEL_SESSIONE, the agent's
    // own session id, else the terminal session this command runs in.
    void scegliSessione(const QString& id, const QString& etichetta);
    QCoro::Task<CoppiaBusta> coppiaSessione();
    Json bustaSessione(const CoppiaBusta& coppia) const;

    // Sends a signed envelope and waits for its outcome: the relay's final
    // status object ("risposta", "deposito" or "scaduta").
    QCoro::Task<Json> inviaEAttendi(Json busta, std::optional<QString> firmaToken);

    QString idNuovo() const;

private:
    HostTessel(ArchivioHost* archivio, Json configurazione, Firmatario chiave);

    ArchivioHost* m_archivio;
    Json m_configurazione;
    Firmatario m_chiave;
    Protocollo m_protocollo;
    std::unique_ptr<PostinoHost> m_postino;
    QString m_sessione;
    QString m_etichetta;
};

// The device that signed an envelope, with its live person, or none when the
// key is not a device of the group.
const Persona* personaDelDispositivo(const Stato& stato, const Json& busta);
// Raises ErroreTessel unless the envelope's signer may approve the item.
void verificaFirmatario(const Stato& stato, const Json& busta, const QString& voce);

// The session id when none is given.
QString sessionePredefinita();

} // namespace serrapasso
