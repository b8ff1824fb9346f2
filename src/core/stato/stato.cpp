/*
 * Folds a ledger of signed entries into the group's current state, one entry at a time. Each
 * envelope is opened by Protocollo, then either founds the group or goes to the rule for its type,
 * which receives the data, the signer's key and the second to judge by. Order matters: the genesis
 * comes first and once, and each accepted entry leaves its digest and date behind for judging
 * later ones. Helpers for the rules work out who signs, who owns a new key and whether that key
 * was used before. Refusals are thrown as ErroreProtocollo.
 */
#include "stato.h"

#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "norme.h"

#include <algorithm>
#include <QHash>
#include <sodium.h>

namespace serrapasso {

namespace {

[[noreturn]] void rifiuta(const QString& messaggio)
{
    throw ErroreProtocollo(messaggio);
}

// What identifies an entry: a digest of its signer and exactly what its signature covers.
QByteArray improntaFirmata(const QString& tipo, const QByteArray& dati, const QString& chiave)
{
    // Fed in pieces, the hash equals one over the joined bytes: key, newline, domain, data. The
    // signature itself stays out, so the same content signed again by the same key gives the same
    // digest.
    crypto_generichash_state stato;
    crypto_generichash_init(&stato, nullptr, 0, crypto_generichash_BYTES);
    const QByteArray firmatario = chiave.toLatin1();
    crypto_generichash_update(&stato, reinterpret_cast<const unsigned char*>(firmatario.constData()),
                              static_cast<unsigned long long>(firmatario.size()));
    // The key's base64url text cannot contain a newline, so the end of the key is unambiguous.
    crypto_generichash_update(&stato, reinterpret_cast<const unsigned char*>("\n"), 1);
    const QByteArray dominio = Protocollo::dominio(tipo);
    crypto_generichash_update(&stato, reinterpret_cast<const unsigned char*>(dominio.constData()),
                              static_cast<unsigned long long>(dominio.size()));
    crypto_generichash_update(&stato, reinterpret_cast<const unsigned char*>(dati.constData()),
                              static_cast<unsigned long long>(dati.size()));
    QByteArray impronta(crypto_generichash_BYTES, Qt::Uninitialized);
    crypto_generichash_final(&stato, reinterpret_cast<unsigned char*>(impronta.data()),
                             static_cast<std::size_t>(impronta.size()));
    return impronta;
}

} // namespace

Stato::Stato(Protocollo protocollo, std::optional<QString> genesiFissata)
    : m_protocollo(std::move(protocollo))
    , m_genesiFissata(std::move(genesiFissata))
{}

// Applies one entry or throws. The digest and date are recorded last, after the rule has returned,
// so a refused entry is not remembered and may be presented again.
void Stato::applica(const Json& busta, std::optional<qint64> nonPrimaDi)
{
    // Decoded once: the bytes the signature covers and the key serve the digest too.
    const Protocollo::BustaAperta aperta = m_protocollo.apriTutta(busta);
    const Json& dati = aperta.dati;
    const QString tipo = qs(membro(busta, "tipo").get_ref<const std::string&>());
    // The key as its canonical text: a padded spelling of the same key is the same signer.
    const QString chiave = b64u(aperta.chiave);
    const QByteArray impronta = improntaFirmata(tipo, aperta.bytes, chiave);
    const std::optional<qint64> creato = interoDi(membro(dati, "creato"));

    // The genesis key doubles as the mark that the ledger has begun: until it is set, nothing but
    // a genesis is accepted.
    if (!m_chiaveGenesi) {
        if (tipo != QLatin1String("gruppo.genesi"))
            rifiuta(QStringLiteral("il registro deve iniziare con la genesi"));
        _genesi(dati, chiave);
        _applicata(impronta, creato);
        return;
    }
    if (tipo == QLatin1String("gruppo.genesi"))
        rifiuta(QStringLiteral("genesi già presente"));
    // Entries carry no identity of their own: whoever saw one could post it
    // again later and undo what came after it.
    if (m_applicate.contains(impronta))
        rifiuta(QStringLiteral("voce già nel registro"));

    using Regola = void (Stato::*)(const Json&, const QString&, qint64);
    // Maps each type to its member function; a new type needs an entry here, or it is refused as
    // unknown.
    static const QHash<QString, Regola> regole{
        {QStringLiteral("persona+"), &Stato::_personaPiu},
        {QStringLiteral("persona-"), &Stato::_personaMeno},
        {QStringLiteral("ambito+"), &Stato::_ambitoPiu},
        {QStringLiteral("ambito-"), &Stato::_ambitoMeno},
        {QStringLiteral("dispositivo+"), &Stato::_dispositivoPiu},
        {QStringLiteral("dispositivo-"), &Stato::_dispositivoMeno},
        {QStringLiteral("host+"), &Stato::_hostPiu},
        {QStringLiteral("host-"), &Stato::_hostMeno},
        {QStringLiteral("permesso+"), &Stato::_permessoPiu},
        {QStringLiteral("permesso-"), &Stato::_permessoMeno},
        {QStringLiteral("limite"), &Stato::_limite},
    };
    const Regola regola = regole.value(tipo, nullptr);
    if (regola == nullptr)
        rifiuta(QStringLiteral("tipo sconosciuto nel registro: ") + descriviValore(membro(busta, "tipo")));

    // Judged as of the entry's own second, so replaying an old ledger accepts
    // what was valid when it was signed; never before the latest entry already
    // applied, so a person past "scade" cannot sign one dated before it. An
    // entry without a date of its own is judged now.
    const qint64 al =
        std::max({creato.value_or(adesso()), m_ultimoCreato, nonPrimaDi.value_or(m_ultimoCreato)});
    (this->*regola)(dati, chiave, al);
    _applicata(impronta, creato);
}

void Stato::_applicata(const QByteArray& impronta, std::optional<qint64> creato)
{
    m_applicate.insert(impronta);
    // Moves only forward: after 800, an entry dated 500 leaves it at 800. An entry without a date
    // leaves it as it was.
    if (creato)
        m_ultimoCreato = std::max(m_ultimoCreato, *creato);
}

// Founds the group with one person, one device and one registered key. The checks come before the
// first write, so a refused genesis leaves the ledger unstarted and another can still be tried.
void Stato::_genesi(const Json& dati, const QString& chiave)
{
    const Json& d = oggettoDi(membro(dati, "dispositivo"));
    const Json& pubDispositivo = membro(d, "pub");
    // The comparison is with the canonical key text, so a padded spelling of the right key is
    // refused too.
    if (!pubDispositivo.is_string() || qs(pubDispositivo.get_ref<const std::string&>()) != chiave)
        rifiuta(QStringLiteral("la genesi va firmata dal suo dispositivo"));
    // Without a pinned key, whichever device signs the first genesis becomes the founder.
    if (m_genesiFissata && *m_genesiFissata != chiave)
        rifiuta(QStringLiteral("genesi diversa da quella fissata"));

    const Json& p = oggettoDi(membro(dati, "persona"));
    // Only an absent email falls back to "titolare"; one that is present but invalid is refused.
    const QString email =
        p.contains("email") ? normEmail(membro(p, "email")) : normEmail(QStringLiteral("titolare"));
    const Json& nomeGruppo = membro(dati, "nome");
    if (!nomeGruppo.is_null())
        (void)nomeGruppo.get_ref<const std::string&>(); // a group name that is not text is a type error
    const Json& nomePersona = membro(p, "nome");

    m_chiaveGenesi = chiave;
    m_persone.metti(email, Persona{
                               .email = email,
                               .nome = nomePersona.is_null() ? nomeGruppo : nomePersona,
                               .ruolo = QStringLiteral("titolare"),
                               .ambiti = {},
                               .scade = std::nullopt,
                               .creato = membro(dati, "creato"),
                               .da = std::nullopt,
                           });
    m_dispositivi.metti(chiave, Dispositivo{
                                    .pub = chiave,
                                    .nome = membro(d, "nome"),
                                    .piattaforma = membro(d, "piattaforma"),
                                    .creato = membro(dati, "creato"),
                                    .da = std::nullopt,
                                    .persona = email,
                                });
    m_chiavi.metti(chiave, ChiaveRegistrata{email, QStringLiteral("dispositivo")});
}

// Goes from key to device to person, with the person looked up as of second al. A device still in
// the group therefore cannot sign once its owner has been removed or has expired.
const Persona& Stato::_firmatario(const QString& chiave, qint64 al) const
{
    const Dispositivo* dispositivo = m_dispositivi.trova(chiave);
    if (dispositivo == nullptr)
        rifiuta(QStringLiteral("firmata da un dispositivo che non fa parte del gruppo"));
    const Persona* firmatario = persona(dispositivo->persona, al);
    if (firmatario == nullptr)
        rifiuta(QStringLiteral("firmata da un dispositivo di una persona tolta o scaduta"));
    return *firmatario;
}

// Runs the membership check first, so an unknown or expired signer gets that message and not the
// one about the role.
const Persona& Stato::_soloTitolare(const QString& chiave, qint64 al) const
{
    const Persona& firmatario = _firmatario(chiave, al);
    if (!firmatario.titolare())
        rifiuta(QStringLiteral("solo un dispositivo del titolare può farlo"));
    return firmatario;
}

QString Stato::_pub32(const Json& valore)
{
    if (!valore.is_string())
        rifiuta(QStringLiteral("chiave pubblica di lunghezza sbagliata"));
    const QString pub = qs(valore.get_ref<const std::string&>());
    // Only the unpadded 43-character spelling: one key, one text, one map entry.
    if (ub64u(pub).size() != 32 || pub.size() != 43)
        rifiuta(QStringLiteral("chiave pubblica di lunghezza sbagliata"));
    return pub;
}

// Works out whom a new device or computer belongs to: the signer unless "persona" names someone
// else, which only a titolare may do.
QString Stato::_proprietario(const Persona& firmatario, const Json& dati, qint64 al) const
{
    const Json& indicata = membro(dati, "persona");
    const QString proprietario = indicata.is_null() ? firmatario.email : normEmail(indicata);
    if (proprietario != firmatario.email && !firmatario.titolare())
        rifiuta(QStringLiteral("un collega aggiunge dispositivi e computer solo per sé"));
    // The named owner must be valid at the same second as the signer, or the key would belong to
    // nobody.
    if (persona(proprietario, al) == nullptr)
        rifiuta(QStringLiteral("persona sconosciuta o scaduta: ") + proprietario);
    return proprietario;
}

// Registering a key again for the same person and use succeeds; changing either is refused. Since
// the check throws before the write, the earlier registration stays intact.
void Stato::_registraChiave(const QString& pub, const QString& tipo, const QString& persona)
{
    if (const ChiaveRegistrata* gia = m_chiavi.trova(pub);
        gia && (gia->tipo != tipo || gia->persona != persona))
        rifiuta(QStringLiteral("questa chiave era già di ") + gia->persona +
                QStringLiteral(": per un'altra persona o un altro uso serve una chiave nuova"));
    m_chiavi.metti(pub, ChiaveRegistrata{persona, tipo});
}

// Counts by role alone and does not look at "scade", so a titolare who has expired but is still
// recorded is included.
int Stato::_titolariRegistrati() const
{
    int n = 0;
    for (const auto& [email, p] : m_persone)
        n += p.titolare() ? 1 : 0;
    return n;
}

} // namespace serrapasso
