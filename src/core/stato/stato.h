#pragma once

#include "core/comune/accesso_prove.h"
#include "core/comune/mappa_ordinata.h"
#include "core/proto/json.h"
#include "core/proto/protocollo.h"
#include "permesso.h"
#include "record.h"

#include <limits>
#include <optional>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

namespace serrapasso {

// The group as folded from its ledger: people and roles, projects, devices,
// hosts, permissions and item limits. Every device folds the same ledger with
// the same rules, so every device refuses the same entries; a refused entry
// leaves the state as it was.
class Stato
{
public:
    explicit Stato(Protocollo protocollo, std::optional<QString> genesiFissata = std::nullopt);

    // Applies one ledger envelope or raises ErroreProtocollo; the same signed
    // entry is applied once. An entry is judged as of its own creation second,
    // never before the latest one applied, so an old ledger folds the same way
    // after a colleague's expiry and nobody signs before it once a later entry
    // is in. `nonPrimaDi`: an entry that arrives now (at the relay) is judged
    // no earlier than now, whatever second it claims.
    void applica(const Json& busta, std::optional<qint64> nonPrimaDi = std::nullopt);
    // Checks the signatures of entries about to be applied, side by side on
    // the cores (see Protocollo::preverifica). Only pure checks: what applies
    // and in what order stays with applica.
    void preverifica(std::span<const Json* const> buste) { m_protocollo.preverifica(buste); }
    // The same for ledger records ({"seq", "busta"}) from `primo` on, as many
    // as are checked ahead at once.
    template <typename It> void preverificaVoci(It primo, It fine)
    {
        std::vector<const Json*> buste;
        for (; primo != fine && buste.size() < Protocollo::preverificabili; ++primo)
            buste.push_back(&membro(*primo, "busta"));
        preverifica(buste);
    }

    const Protocollo& protocollo() const noexcept { return m_protocollo; }
    const std::optional<QString>& genesiFissata() const noexcept { return m_genesiFissata; }
    const std::optional<QString>& chiaveGenesi() const noexcept { return m_chiaveGenesi; }
    const MappaOrdinata<QString, Persona>& persone() const noexcept { return m_persone; }
    const MappaOrdinata<QString, Ambito>& ambiti() const noexcept { return m_ambiti; }
    const MappaOrdinata<QString, Dispositivo>& dispositivi() const noexcept { return m_dispositivi; }
    const MappaOrdinata<QString, Host>& host() const noexcept { return m_host; }
    const MappaOrdinata<QString, Permesso>& permessi() const noexcept { return m_permessi; }
    const QSet<QString>& revocati() const noexcept { return m_revocati; }
    const MappaOrdinata<QString, QString>& limiti() const noexcept { return m_limiti; }
    const MappaOrdinata<QString, ChiaveRegistrata>& chiavi() const noexcept { return m_chiavi; }

    // Queries answer for the current second unless one is given; none of them fails.
    using Secondo = std::optional<qint64>;

    const Persona* persona(const QString& email, Secondo al = std::nullopt) const;
    const Persona* personaDi(const QString& pub, Secondo al = std::nullopt) const;
    bool eTitolare(const QString& email, Secondo al = std::nullopt) const;

    static std::optional<QString> progettoDellaVoce(const QString& voce);
    static std::optional<QString> ambitoDi(const QString& voce) { return progettoDellaVoce(voce); }
    QStringList ambitiDi(const QString& email, Secondo al = std::nullopt) const;
    std::optional<QString> raccoltaDelProgetto(const std::optional<QString>& progetto) const;
    QSet<QString> raccolteDi(const QString& email, Secondo al = std::nullopt) const;

    bool puoApprovare(const QString& email, const QString& voce, Secondo al = std::nullopt) const;
    bool hostPuoChiedere(const QString& host, const QString& voce, Secondo al = std::nullopt) const;
    bool puoApprovareStore(const QString& email, const QString& raccolta, Secondo al = std::nullopt) const;
    bool hostPuoStore(const QString& host, const QString& raccolta, Secondo al = std::nullopt) const;
    std::optional<QString> storeFuoriPosto(const QString& host, const QString& voce,
                                           const QString& raccolta) const;

    std::optional<QString> limiteDi(const QString& voce) const;
    const Permesso* permessoValido(const QString& id, Secondo al = std::nullopt) const;
    QList<const Permesso*> permessiAttivi() const;
    const Permesso* trovaPermesso(const QString& voce, const QString& host,
                                  const std::optional<QString>& bustaPub,
                                  const QString& tipo = QStringLiteral("lettura"),
                                  const std::optional<QString>& tokenFirmaPub = std::nullopt) const;

    // A public key given as the 43-character base64url text of 32 bytes. Its
    // protocol name keeps the underscore; the relay checks keys with it too.
    static QString _pub32(const Json& valore);

private:
    friend struct AccessoProve<Stato>;

    // Checks a permission record on its own; who grants it is judged by applica.
    static Permesso _validaPermesso(const Json& record);
    qint64 adesso() const { return m_protocollo.adesso(); }

    void _genesi(const Json& dati, const QString& chiave);
    void _personaPiu(const Json& dati, const QString& chiave, qint64 al);
    void _personaMeno(const Json& dati, const QString& chiave, qint64 al);
    void _ambitoPiu(const Json& dati, const QString& chiave, qint64 al);
    void _ambitoMeno(const Json& dati, const QString& chiave, qint64 al);
    void _dispositivoPiu(const Json& dati, const QString& chiave, qint64 al);
    void _dispositivoMeno(const Json& dati, const QString& chiave, qint64 al);
    void _hostPiu(const Json& dati, const QString& chiave, qint64 al);
    void _hostMeno(const Json& dati, const QString& chiave, qint64 al);
    void _permessoPiu(const Json& dati, const QString& chiave, qint64 al);
    void _permessoMeno(const Json& dati, const QString& chiave, qint64 al);
    void _limite(const Json& dati, const QString& chiave, qint64 al);

    const Persona& _firmatario(const QString& chiave, qint64 al) const;
    const Persona& _soloTitolare(const QString& chiave, qint64 al) const;
    QString _proprietario(const Persona& firmatario, const Json& dati, qint64 al) const;
    void _registraChiave(const QString& pub, const QString& tipo, const QString& persona);
    int _titolariRegistrati() const;
    void _applicata(const QByteArray& impronta, std::optional<qint64> creato);

    Protocollo m_protocollo;
    std::optional<QString> m_genesiFissata;
    std::optional<QString> m_chiaveGenesi;
    MappaOrdinata<QString, Persona> m_persone;
    MappaOrdinata<QString, Ambito> m_ambiti;
    MappaOrdinata<QString, Dispositivo> m_dispositivi;
    MappaOrdinata<QString, Host> m_host;
    MappaOrdinata<QString, Permesso> m_permessi;
    QSet<QString> m_revocati;
    MappaOrdinata<QString, QString> m_limiti;
    MappaOrdinata<QString, ChiaveRegistrata> m_chiavi;
    // What the applied entries' signatures covered, as digests: no entry twice.
    QSet<QByteArray> m_applicate;
    // The latest "creato" applied: no entry is judged as of an earlier second.
    qint64 m_ultimoCreato = std::numeric_limits<qint64>::min();
};

} // namespace serrapasso
