#pragma once

#include "core/proto/json.h"
#include "core/proto/protocollo.h"

#include <optional>

namespace serrapasso::prova {

// An agent's computer as a script: its key, one agent session, and the
// envelopes it sends to the relay.
class HostDiProva
{
public:
    HostDiProva(Firmatario chiave, Protocollo protocollo, int sessione = 1);

    const Firmatario& chiave() const { return m_chiave; }
    QString pub() const { return m_chiave.pub(); }
    const CoppiaBusta& sessione() const { return m_sessione; }
    qint64 creata = 0; // 0: now

    Json bustaSessione() const;
    Json richiesta(const QString& id, const QString& voce, const QStringList& campi,
                   const std::optional<QString>& tokenFirmaPub = std::nullopt) const;
    Json store(const QString& id, const QString& nome, const QString& raccolta,
               Json sigilli = Json::object()) const;
    Json amend(const QString& id, const QString& nome) const;
    Json proposta(const QString& id, const Json& azioni) const;

private:
    qint64 quando() const { return creata ? creata : m_protocollo.adesso(); }

    Firmatario m_chiave;
    Protocollo m_protocollo;
    CoppiaBusta m_sessione;
    int m_numero;
};

} // namespace serrapasso::prova
