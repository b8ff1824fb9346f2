#pragma once

#include "chiavi.h"
#include "json.h"
#include "memoria_firme.h"
#include "orologio.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QString>
#include <span>
#include <utility>

namespace serrapasso {

// Every cryptographic operation of the system: signed envelopes, sealed
// values, tokens, the relay's signed header, the challenge signature and the
// pairing code. Stateless apart from libsodium and the clock it reads.
class Protocollo
{
public:
    static constexpr int versione = 1;

    explicit Protocollo(std::shared_ptr<const Orologio> orologio = Orologio::diSistema());

    qint64 adesso() const { return m_orologio->adesso(); }

    // Signatures checked once: every copy of this Protocollo then shares
    // `memoria` (a relay's; devices and tessel check each envelope once anyway).
    void usaMemoriaFirme(std::shared_ptr<MemoriaFirme> memoria) { m_memoriaFirme = std::move(memoria); }
    const std::shared_ptr<const Orologio>& orologio() const noexcept { return m_orologio; }

    // "serrapasso/v1/" + tipo + "\n": every signature covers the name of what it signs.
    static QByteArray dominio(const QString& tipo);

    Json busta(const QString& tipo, const Json& dati, const Firmatario& firmatario) const;

    // Verifies the signature over the exact bytes of "dati" and parses them;
    // deciding who may sign is the caller's job.
    Json apri(const Json& busta, const std::optional<QString>& tipoAtteso = std::nullopt) const;
    // The same, with what was decoded on the way: the exact bytes of "dati"
    // and the signer's key, for a caller that needs them too (the ledger's fold).
    struct BustaAperta
    {
        Json dati;
        QByteArray bytes;
        QByteArray chiave;
    };
    BustaAperta apriTutta(const Json& busta, const std::optional<QString>& tipoAtteso = std::nullopt) const;
    // Checks the signatures of envelopes about to be opened, side by side on
    // the cores, into the signature memory (made here when there is none):
    // opening them afterwards, in order, finds each check done. Only the
    // first `preverificabili` are checked ahead; a malformed envelope is left
    // for opening to refuse.
    static constexpr std::size_t preverificabili = 4096;
    void preverifica(std::span<const Json* const> buste);

    QString sigilla(const Json& dati, const QString& destinatarioPub) const;
    Json dissigilla(const QString& sigillo, const CoppiaBusta& coppia) const;

    CoppiaBusta bustaDispositivo(const Firmatario& dispositivo) const;
    Json dissigillaPerDispositivo(const QString& sigillo, const Firmatario& dispositivo) const;
    // Seals for a device knowing only its pub: the X25519 form of its Ed25519 key.
    QString sigillaPerDispositivo(const Json& dati, const QString& dispositivoPub) const;

    QByteArray tokenNuovo() const;
    std::pair<CoppiaBusta, Firmatario> tokenChiavi(QByteArrayView token) const;
    // ("busta_pub", "firma_pub") of a token.
    std::pair<QString, QString> tokenPubbliche(QByteArrayView token) const;
    // The proof that an agent knows a token: its signer's signature over the
    // envelope's "dati" under the envelope type's "-token" domain.
    QString firmaToken(const Json& busta, const Firmatario& tokenFirma) const;
    void verificaFirmaToken(const Json& busta, const QString& firmaPub, const QString& prova) const;

    QString firmaSfida(const Firmatario& dispositivo, const QString& sfida) const;
    bool verificaSfida(const QString& pub, const QString& sfida, const QString& firma) const;
    QString intestazioneAuth(const Firmatario& dispositivo, const QString& percorso) const;

    struct Intestazione
    {
        QString pub; // canonical base64url
        qint64 quando = 0;
        QString firma; // canonical base64url: one signature, one spelling
    };
    // Who signed a header for this GET path, and when; the window and who may
    // read are the server's to judge. A bad header raises ErroreProtocollo.
    Intestazione leggiIntestazioneAuth(const QString& intestazione, const QString& percorso) const;
    QString codiceAbbinamento(const QString& pub) const;

private:
    bool _verifica(QByteArrayView firma, const QByteArray& messaggio, QByteArrayView pubblica) const;

    std::shared_ptr<const Orologio> m_orologio;
    std::shared_ptr<MemoriaFirme> m_memoriaFirme;
};

} // namespace serrapasso
