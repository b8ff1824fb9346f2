#pragma once

#include "core/proto/json.h"
#include "core/proto/protocollo.h"

#include <optional>
#include <QString>
#include <QStringList>
#include <vector>

namespace serrapasso::prova {

// A signer whose seed is fixed by n, so ledgers come out the same every run.
Firmatario chiave(int n);

// Signed ledger entries. Payloads carry their members in the order the
// application writes them.
class Registro
{
public:
    explicit Registro(Protocollo protocollo, qint64 creato);

    const Protocollo& protocollo() const { return m_protocollo; }
    qint64 creato() const { return m_creato; }
    void fissaCreato(qint64 creato) { m_creato = creato; }

    Json firma(const QString& tipo, const Json& dati, const Firmatario& da) const;

    Json genesi(const Firmatario& dispositivo,
                const std::optional<QString>& email = QStringLiteral("anna@esempio.it"),
                const QString& gruppo = QStringLiteral("Bottega")) const;
    Json persona(const Firmatario& da, const QString& email, const QString& ruolo,
                 const QStringList& ambiti = {}, std::optional<qint64> scade = std::nullopt) const;
    Json personaMeno(const Firmatario& da, const QString& email) const;
    Json ambito(const Firmatario& da, const QString& nome,
                const std::optional<QString>& raccolta = std::nullopt) const;
    Json ambitoMeno(const Firmatario& da, const QString& nome) const;
    Json dispositivo(const Firmatario& da, const QString& pub,
                     const std::optional<QString>& persona = std::nullopt) const;
    Json dispositivoMeno(const Firmatario& da, const QString& pub) const;
    Json host(const Firmatario& da, const QString& pub,
              const std::optional<QString>& persona = std::nullopt) const;
    Json hostMeno(const Firmatario& da, const QString& pub) const;
    Json limite(const Firmatario& da, const QString& voce, const QString& massimo) const;
    Json permessoMeno(const Firmatario& da, const QString& id) const;

    // The record of a reading permission; change members before signing it.
    Json datiPermesso(const QString& id, const QString& voce, const QString& host, const QString& modo,
                      const QString& bustaPub, std::optional<qint64> scade,
                      const std::optional<QString>& firmaPub = std::nullopt) const;
    Json permesso(const Firmatario& da, const Json& record) const
    {
        return firma(QStringLiteral("permesso+"), record, da);
    }

private:
    Protocollo m_protocollo;
    qint64 m_creato;
};

// A realistic ledger of n entries: persons and projects, devices and hosts,
// permissions granted and revoked, limits, a few removals.
std::vector<Json> registroMisto(const Registro& registro, int n);

} // namespace serrapasso::prova
