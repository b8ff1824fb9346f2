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
    // The group's genesis key, as pinned when pairing.
    QString genesi() const { return testoDi(membro(m_configurazione, "genesi")); }

    // The group as this computer folds it itself from the ledger, pinned to
    // the genesis it learnt when pairing: the relay's word is never taken for
    // who may approve. Each call reads only the records after the last one.
    QCoro::Task<Stato> stato();

    // The agent session: chosen by --sessione, $TESSEL_SESSIONE, the agent's
    // own session id, else the terminal session this command runs in.
    void scegliSessione(const QString& id, const QString& etichetta);
    const QString& sessione() const { return m_sessione; }
    QCoro::Task<CoppiaBusta> coppiaSessione();
    Json bustaSessione(const CoppiaBusta& coppia) const;

    // How long the command may wait for an answer (--attendi), else until the
    // relay says the request ends; the whole command ends a minute after.
    void impostaAttesa(std::optional<qint64> secondi);

    // Sends a signed envelope, says its id on standard error, keeps
    // `contesto` (when not null) for `tessel attendi`, and waits for the
    // outcome: the relay's final status, "risposta" or "deposito" with an
    // object "busta". Expiry and the end of --attendi are
    // ErroreTessel::scaduta (the latter says how to take the wait up again).
    QCoro::Task<Json> inviaEAttendi(Json busta, std::optional<QString> firmaToken, Json contesto);
    QCoro::Task<Json> attendi(QString id);

    QString idNuovo() const;

private:
    HostTessel(ArchivioHost* archivio, Json configurazione, Firmatario chiave);
    Json finale(const Json& stato, const QString& id) const;

    ArchivioHost* m_archivio;
    Json m_configurazione;
    Firmatario m_chiave;
    Protocollo m_protocollo;
    std::unique_ptr<PostinoHost> m_postino;
    QString m_sessione;
    QString m_etichetta;
    std::optional<qint64> m_attesa;
    std::optional<Stato> m_stato;
    qint64 m_letti = 0; // the last ledger record folded
};

// The device that signed an envelope, with its live person, or none when the
// key is not a device of the group.
const Persona* personaDelDispositivo(const Stato& stato, const Json& busta);
// Raises ErroreTessel unless the envelope's signer may approve the item.
void verificaFirmatario(const Stato& stato, const Json& busta, const QString& voce);

// The session id when none is given.
QString sessionePredefinita();

} // namespace serrapasso
