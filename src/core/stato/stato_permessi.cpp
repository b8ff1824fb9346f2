// Standing permissions: their record, whether one holds now, and which one
// covers a request.

#include "core/proto/errore_protocollo.h"
#include "limiti.h"
#include "modi.h"
#include "stato.h"

namespace serrapasso {

namespace {

// Thrown by the readers below on a member of the wrong shape. It stays inside this file:
// _validaPermesso turns it into one ErroreProtocollo, so the refusal reads the same whichever
// member was at fault.
struct Incompleto
{};

QString testo(const Json& valore)
{
    if (!valore.is_string())
        throw Incompleto{};
    return qs(valore.get_ref<const std::string&>());
}

std::optional<QString> testoONull(const Json& valore)
{
    if (valore.is_null())
        return std::nullopt;
    return testo(valore);
}

// A value that is present but does not read as an integer throws instead of counting as null;
// otherwise a garbled "scade" would pass for a permission with no expiry.
std::optional<qint64> interoONull(const Json& valore)
{
    if (valore.is_null())
        return std::nullopt;
    const std::optional<qint64> n = interoDi(valore);
    if (!n)
        throw Incompleto{};
    return n;
}

// Reads the shape of the record and leaves the meaning of its values to _validaPermesso. The
// granting key is not read from here: _permessoPiu fills in `chiave` with the key that signed the
// entry.
Permesso leggiPermesso(const Json& r)
{
    const Json& soggetto = membro(r, "soggetto");
    if (!soggetto.is_object())
        throw Incompleto{};
    Permesso p;
    p.id = testo(membro(r, "id"));
    p.tipo = testoONull(membro(r, "tipo")).value_or(QStringLiteral("lettura"));
    p.voce = testo(membro(r, "voce"));
    p.host = testo(membro(r, "host"));
    p.modo = testo(membro(r, "modo"));
    p.soggetto = testo(membro(soggetto, "tipo"));
    p.bustaPub = testo(membro(soggetto, "busta_pub"));
    p.firmaPub = testoONull(membro(soggetto, "firma_pub"));
    p.scade = interoONull(membro(r, "scade"));
    const std::optional<qint64> creato = interoDi(membro(r, "creato"));
    if (!creato)
        throw Incompleto{};
    p.creato = *creato;
    p.motivo = testoONull(membro(r, "motivo"));
    p.richiesta = testoONull(membro(r, "richiesta"));
    const Json& campi = membro(r, "campi");
    if (!campi.is_null()) {
        if (!campi.is_array())
            throw Incompleto{};
        for (const Json& c : campi)
            p.campi.append(testo(c));
    }
    return p;
}

} // namespace

Permesso Stato::_validaPermesso(const Json& record)
{
    Permesso p;
    try {
        p = leggiPermesso(record);
    } catch (const Incompleto&) {
        throw ErroreProtocollo(QStringLiteral("permesso incompleto"));
    }
    if (p.tipo != QLatin1String("lettura") && p.tipo != QLatin1String("store"))
        throw ErroreProtocollo(QStringLiteral("tipo del permesso non valido"));
    // The name must have something in it besides spaces, but the 200 limit counts the text as
    // written, spaces included.
    if (p.store()) {
        const QString raccolta = p.voce.trimmed();
        if (p.modo != modo::sessioneMinuti || !p.campi.isEmpty() || raccolta.isEmpty() || p.voce.size() > 200)
            throw ErroreProtocollo(
                QStringLiteral("un permesso di store vale per una raccolta, per N minuti, alla sessione"));
    }
    if (p.modo != modo::sessioneMinuti && p.modo != modo::sessioneSempre && p.modo != modo::tokenMinuti &&
        p.modo != modo::tokenSempre)
        throw ErroreProtocollo(QStringLiteral("modo del permesso non valido"));
    // The subject has to be the first part of the mode: "token" goes with a mode that starts with
    // "token-", and is refused with one that starts with "sessione-".
    const bool soggettoNoto = p.soggetto == QLatin1String("sessione") || p.soggetto == QLatin1String("token");
    if (!soggettoNoto || !p.modo.startsWith(p.soggetto + u'-'))
        throw ErroreProtocollo(QStringLiteral("soggetto del permesso non coerente col modo"));
    // Called for the check alone, the returned text is dropped. A token permission needs its
    // signing key too, and a missing one is handed over as null so that the same check judges it.
    _pub32(Json(u8(p.bustaPub)));
    if (p.perToken())
        _pub32(p.firmaPub ? Json(u8(*p.firmaPub)) : Json());
    if (p.modo.endsWith(QLatin1String("-minuti")) && !p.scade)
        throw ErroreProtocollo(QStringLiteral("un permesso a tempo deve avere la scadenza"));
    if (p.modo.endsWith(QLatin1String("-sempre")) && p.scade)
        throw ErroreProtocollo(QStringLiteral("un permesso 'sempre' non ha scadenza"));
    return p;
}

std::optional<QString> Stato::limiteDi(const QString& voce) const
{
    const QString* limite = m_limiti.trova(voce);
    return limite ? std::optional<QString>(*limite) : std::nullopt;
}

// Judged afresh against the present state at each call; apart from revocation, nothing records
// that a permission has lapsed. A change to the granter, the host, the projects or the limit
// therefore takes effect on permissions given long before. The result points into m_permessi.
const Permesso* Stato::permessoValido(const QString& id, Secondo al) const
{
    const Permesso* p = m_permessi.trova(id);
    if (p == nullptr || m_revocati.contains(id))
        return nullptr;
    // The permission hangs on the device that signed it: once that device is removed it stops
    // holding, even if its owner is still in the group.
    const Dispositivo* concedente = m_dispositivi.trova(p->chiave);
    if (concedente == nullptr)
        return nullptr;
    // The second is fixed once, so the expiries of the permission, the granter and the host's
    // owner are compared with the same instant. The end is exclusive: with scade 1000 it holds at
    // 999 and not at 1000.
    const qint64 t = al.value_or(adesso());
    if (p->scade && t >= *p->scade)
        return nullptr;
    if (p->store()) {
        const bool vale = puoApprovareStore(concedente->persona, p->voce, t) && m_host.contiene(p->host) &&
                          hostPuoStore(p->host, p->voce, t);
        return vale ? p : nullptr;
    }
    if (!puoApprovare(concedente->persona, p->voce, t))
        return nullptr;
    if (p->host != QLatin1String("*") && !hostPuoChiedere(p->host, p->voce, t))
        return nullptr;
    // The limit is the one in force now, so lowering it also stops older permissions that exceed
    // it. Store permissions have returned above and are not measured against item limits.
    return entroLimite(p->modo, p->scade, p->creato, limiteDi(p->voce)) ? p : nullptr;
}

QList<const Permesso*> Stato::permessiAttivi() const
{
    QList<const Permesso*> attivi;
    const qint64 t = adesso();
    for (const auto& [id, p] : m_permessi) {
        if (permessoValido(id, t))
            attivi.append(&p);
    }
    return attivi;
}

// Returns the first valid match in map order, or null. Item names must match exactly, while
// collection names ignore case and outer spaces: " Progetto Serra" finds "progetto serra". With
// neither key given nothing can match.
const Permesso* Stato::trovaPermesso(const QString& voce, const QString& host,
                                     const std::optional<QString>& bustaPub, const QString& tipo,
                                     const std::optional<QString>& tokenFirmaPub) const
{
    const bool store = tipo == QLatin1String("store");
    const QString cercata = store ? voce.trimmed().toLower() : voce;
    const qint64 t = adesso();
    for (const auto& [id, p] : m_permessi) {
        if (p.tipo != tipo || (p.host != QLatin1String("*") && p.host != host) || !permessoValido(id, t))
            continue;
        if ((store ? p.voce.trimmed().toLower() : p.voce) != cercata)
            continue;
        // A token is recognised by its signing key and a session by its envelope key, so a token
        // permission is not found through bustaPub alone.
        if (tokenFirmaPub && p.perToken() && p.firmaPub == *tokenFirmaPub)
            return &p;
        if (bustaPub && p.soggetto == QLatin1String("sessione") && p.bustaPub == *bustaPub)
            return &p;
    }
    return nullptr;
}

} // namespace serrapasso
