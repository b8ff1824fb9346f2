// Founding, joining, confirming pairings and the group's other entries.

#include "core/proto/errore_protocollo.h"
#include "core/stato/norme.h"
#include "membri.h"
#include "motore.h"

#include <algorithm>

namespace serrapasso {

// The founder's public key becomes the group's genesis. The record is posted first: if the relay
// refuses it and _post throws, no genesis is adopted or stored.
QCoro::Task<> Motore::creaGruppo(QString nomeGruppo, QString email, QString nomePersona)
{
    QPointer<Motore> vivo(this);
    const qint64 adesso = m_protocollo.adesso();
    const Json dati{
        {"nome", u8(nomeGruppo)},
        {"persona", Json{{"email", u8(normEmail(email))}, {"nome", u8(nomePersona)}}},
        {"dispositivo",
         Json{{"pub", u8(m_io->pub())}, {"nome", u8(m_nome)}, {"piattaforma", u8(piattaforma())}}},
        {"creato", adesso}};
    Json busta = m_protocollo.busta(QStringLiteral("gruppo.genesi"), dati, *m_io);
    co_await _post(QStringLiteral("/v1/registro"), std::move(busta));
    if (!vivo)
        co_return;
    // Adopted before the sync, which then works on the new group's ledger.
    _adottaGenesi(m_io->pub());
    co_await m_archivio->scrivi(QStringLiteral("genesi"), m_io->pub());
    co_await sincronizzaRegistro();
}

// Asks the relay for a pairing on behalf of this device's key. The returned id is what
// attendiIngresso puts in its path; the code is for the person to compare.
QCoro::Task<Motore::Ingresso> Motore::chiediIngresso(std::optional<QString> email)
{
    Json corpo{{"tipo", "dispositivo"},
               {"pub", u8(m_io->pub())},
               {"nome", u8(m_nome)},
               {"piattaforma", u8(piattaforma())}};
    if (email)
        corpo["persona"] = u8(normEmail(*email));
    const Json risposta = co_await _post(QStringLiteral("/v1/abbinamenti"), std::move(corpo));
    // The code shown is our own key's, computed here: a relay that names
    // another would have the two screens match for a key it controls.
    const QString codice = m_protocollo.codiceAbbinamento(m_io->pub());
    if (membri::testo(risposta, "codice") != codice)
        throw ErroreProtocollo(
            QStringLiteral("il postino mostra un codice diverso da quello di questo dispositivo: ingresso "
                           "interrotto"));
    co_return Ingresso{membri::testo(risposta, "id"), codice};
}

// A single look at the pairing, not a wait: any state but "approvato" gives false and the caller
// asks again later. The call goes without auth because the device is not yet in the group's
// ledger.
QCoro::Task<bool> Motore::attendiIngresso(QString id, std::optional<QString> genesiAttesa)
{
    QPointer<Motore> vivo(this);
    QString percorso = QStringLiteral("/v1/abbinamenti/") + id;
    const Json stato = co_await _get(std::move(percorso), false);
    if (!vivo || membro(stato, "stato") != "approvato")
        co_return false;
    const QString genesi = membri::testo(stato, "genesi");
    // Compared before anything is adopted, so a mismatch leaves both m_genesi and the archive as
    // they were.
    if (genesiAttesa && genesi != *genesiAttesa)
        throw ErroreProtocollo(
            QStringLiteral("la genesi del gruppo non coincide con quella mostrata all'inizio"));
    _adottaGenesi(genesi);
    co_await m_archivio->scrivi(QStringLiteral("genesi"), genesi);
    co_await sincronizzaRegistro();
    co_return true;
}

// An owner may confirm any pairing, anyone else only one addressed to their own email. The
// pairing's address is normalized here before it is compared with the ledger's. A pairing without
// a person is left to owners.
bool Motore::puoConfermare(const Abbinamento& a) const
{
    if (sonoTitolare())
        return true;
    const std::optional<QString> email = miaEmail();
    return a.persona && email && normEmail(*a.persona) == *email;
}

QCoro::Task<> Motore::approvaAbbinamento(Abbinamento a)
{
    if (!puoConfermare(a)) {
        const QString chi = a.persona ? *a.persona : QStringLiteral("la persona a cui è destinato");
        throw ErroreProtocollo(QStringLiteral("questo abbinamento lo conferma un titolare o ") + chi);
    }
    // Hosts and devices share one record shape, except that only a device carries a platform.
    Json dati{{"pub", u8(a.pub)}, {"nome", u8(a.nome)}};
    if (!a.host())
        dati["piattaforma"] = u8(a.piattaforma);
    if (a.persona)
        dati["persona"] = u8(*a.persona);
    dati["creato"] = m_protocollo.adesso();
    QPointer<Motore> vivo(this);
    co_await _pubblica(a.host() ? QStringLiteral("host+") : QStringLiteral("dispositivo+"), std::move(dati));
    // Reached only if publishing succeeded; an exception leaves the pairing listed, ready to be
    // confirmed again.
    if (vivo)
        m_abbinamenti.togli(a.id);
}

void Motore::scartaAbbinamento(const QString& id)
{
    const Abbinamento* a = m_abbinamenti.trova(id);
    if (!a)
        return;
    // Copied first, since a points into the map and is no longer valid once the entry is removed.
    const QString pub = a->pub;
    m_abbinamenti.togli(id);
    // Bounded: a relay that never settles them cannot grow it without end.
    if (m_abbinamentiScartati.size() >= 1000)
        m_abbinamentiScartati.clear();
    // With 1000 ids held, the next discard empties the table and leaves just its own entry.
    m_abbinamentiScartati.insert(id, pub);
    _emetti(EvAbbinamentoGestito{pub});
    _emetti(EvStato{});
}

// Stamps the record at publication, so the callers below build only the members particular to
// their type.
QCoro::Task<> Motore::_pubblicaConCreato(QString tipo, Json dati)
{
    dati["creato"] = m_protocollo.adesso();
    co_await _pubblica(std::move(tipo), std::move(dati));
}

// The default collection uses the normalized name: if nomeAmbito gives "web", the collection is
// "Progetto web".
QCoro::Task<> Motore::creaProgetto(QString nome, std::optional<QString> raccolta)
{
    const QString normale = nomeAmbito(nome);
    const QString inRaccolta = raccolta ? *raccolta : QStringLiteral("Progetto ") + normale;
    Json dati{{"nome", u8(normale)}, {"raccolta", u8(inRaccolta)}};
    co_await _pubblicaConCreato(QStringLiteral("ambito+"), std::move(dati));
}

// The name goes out as given, without nomeAmbito, so callers pass it as the ledger spells it.
QCoro::Task<> Motore::togliProgetto(QString nome)
{
    Json dati{{"nome", u8(nome)}};
    co_await _pubblicaConCreato(QStringLiteral("ambito-"), std::move(dati));
}

// Only a "collega" keeps projects and an expiry. For other roles the list is written empty and
// scade null, whatever the caller passed.
QCoro::Task<> Motore::salvaPersona(QStringList ambiti, QString email, std::optional<QString> nome,
                                   QString ruolo, std::optional<qint64> scade)
{
    const bool collega = ruolo == QLatin1String("collega");
    QStringList normali;
    if (collega)
        for (const QString& a : ambiti)
            normali.append(nomeAmbito(a));
    // Done after normalizing, when two spellings may have become one name. Sorting makes the
    // record independent of the caller's order: b, a, b is written as a, b.
    normali.removeDuplicates();
    std::sort(normali.begin(), normali.end());
    Json lista = Json::array();
    for (const QString& a : normali)
        lista.push_back(u8(a));
    Json dati{{"email", u8(normEmail(email))}};
    if (nome)
        dati["nome"] = u8(*nome);
    dati["ruolo"] = u8(ruolo);
    dati["ambiti"] = std::move(lista);
    // No expiry is written as an explicit null, unlike a missing name, whose member is left out.
    dati["scade"] = collega && scade ? Json(*scade) : Json(nullptr);
    co_await _pubblicaConCreato(QStringLiteral("persona+"), std::move(dati));
}

// The address is sent unchanged, while salvaPersona writes it through normEmail, so callers pass
// the normalized form.
QCoro::Task<> Motore::togliPersona(QString email)
{
    Json dati{{"email", u8(email)}};
    co_await _pubblicaConCreato(QStringLiteral("persona-"), std::move(dati));
}

// Devices, like hosts below, are named by public key: names are free text and may repeat.
QCoro::Task<> Motore::rimuoviDispositivo(QString pub)
{
    Json dati{{"pub", u8(pub)}};
    co_await _pubblicaConCreato(QStringLiteral("dispositivo-"), std::move(dati));
}

QCoro::Task<> Motore::rimuoviHost(QString pub)
{
    Json dati{{"pub", u8(pub)}};
    co_await _pubblicaConCreato(QStringLiteral("host-"), std::move(dati));
}

// The id is that of the permission to withdraw; the change takes the form of a new ledger record,
// like the other removals.
QCoro::Task<> Motore::revoca(QString id)
{
    Json dati{{"id", u8(id)}};
    co_await _pubblicaConCreato(QStringLiteral("permesso-"), std::move(dati));
}

// The maximum travels as text and is not interpreted here.
QCoro::Task<> Motore::impostaLimite(QString voce, QString massimo)
{
    Json dati{{"voce", u8(voce)}, {"massimo", u8(massimo)}};
    co_await _pubblicaConCreato(QStringLiteral("limite"), std::move(dati));
}

} // namespace serrapasso
