// The rules of each ledger entry type after the genesis. Every rule checks
// everything before it changes anything, so a refusal leaves the state as it was.

#include "core/proto/errore_protocollo.h"
#include "limiti.h"
#include "modi.h"
#include "norme.h"
#include "stato.h"

#include <algorithm>

namespace serrapasso {

namespace {

// Being noreturn, it lets the rules below use a pointer or an optional straight after the test
// that refuses the empty case.
[[noreturn]] void rifiuta(const QString& messaggio)
{
    throw ErroreProtocollo(messaggio);
}

// A member that must be absent, null or text of at most `massimo` characters.
std::optional<QString> testoFacoltativo(const Json& valore, qsizetype massimo, const QString& errore)
{
    if (valore.is_null())
        return std::nullopt;
    if (!valore.is_string())
        rifiuta(errore);
    QString testo = qs(valore.get_ref<const std::string&>());
    if (testo.size() > massimo)
        rifiuta(errore);
    return testo;
}

// The text of a member that names a map key; anything but text names nothing.
QString chiaveDi(const Json& valore)
{
    return valore.is_string() ? qs(valore.get_ref<const std::string&>()) : QString();
}

} // namespace

// Serves both to add a person and to change one: the record is built from this entry alone, so
// members left out fall back to their defaults instead of keeping earlier values.
void Stato::_personaPiu(const Json& dati, const QString& chiave, qint64 al)
{
    _soloTitolare(chiave, al);
    const QString email = normEmail(membro(dati, "email"));

    const Json& ruoloJ = membro(dati, "ruolo");
    // A null role means "collega", whereas a value that is not text becomes an empty string and is
    // refused below.
    const QString ruolo = ruoloJ.is_null() ? QStringLiteral("collega") : chiaveDi(ruoloJ);
    if (ruolo != QLatin1String("titolare") && ruolo != QLatin1String("collega"))
        rifiuta(QStringLiteral("ruolo non valido"));
    const bool titolare = ruolo == QLatin1String("titolare");

    const Json& ambitiJ = membro(dati, "ambiti");
    if (!ambitiJ.is_null() && !ambitiJ.is_array())
        rifiuta(QStringLiteral("progetti non validi"));
    QStringList ambiti;
    if (ambitiJ.is_array()) {
        for (const Json& a : ambitiJ)
            ambiti.append(nomeAmbito(a));
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes
    // a, b, b and then a, b.
    ambiti.sort();
    ambiti.erase(std::unique(ambiti.begin(), ambiti.end()), ambiti.end());

    // Covers the change of role: this person is a titolare now and would become a colleague. A
    // count of 1 can only be this same person, and without a titolare nobody could sign the
    // entries reserved to that role.
    if (const Persona* attuale = m_persone.trova(email);
        !titolare && attuale && attuale->titolare() && _titolariRegistrati() == 1)
        rifiuta(QStringLiteral("non si toglie l'ultimo titolare"));

    const Json& scadeJ = membro(dati, "scade");
    const std::optional<qint64> scade = interoDi(scadeJ);
    if (!scadeJ.is_null() && !scade)
        rifiuta(QStringLiteral("scadenza non valida"));
    // If titolari could expire, the last one could lapse with time and no rule here would have a
    // chance to refuse it.
    if (titolare && scade)
        rifiuta(QStringLiteral("un titolare non scade"));

    const Json& nome = membro(dati, "nome");
    // Called for its refusal only; the record keeps the JSON value as it came.
    testoFacoltativo(nome, 80, QStringLiteral("nome non valido"));

    // A titolare is stored without projects because puoApprovare accepts the role before it looks
    // at them. An entry that later makes this person a colleague must therefore list the projects
    // again.
    m_persone.metti(email, Persona{
                               .email = email,
                               .nome = nome,
                               .ruolo = ruolo,
                               .ambiti = titolare ? QStringList() : ambiti,
                               .scade = scade,
                               .creato = membro(dati, "creato"),
                               .da = chiave,
                           });
}

void Stato::_personaMeno(const Json& dati, const QString& chiave, qint64 al)
{
    _soloTitolare(chiave, al);
    const QString email = normEmail(membro(dati, "email"));
    const Persona* tolta = m_persone.trova(email);
    if (tolta == nullptr)
        rifiuta(QStringLiteral("persona sconosciuta"));
    if (tolta->titolare() && _titolariRegistrati() == 1)
        rifiuta(QStringLiteral("non si toglie l'ultimo titolare"));
    // Devices go together with their person, so this would remove the very key that signs the
    // entry. The dereference depends on _soloTitolare having let through only the key of a
    // registered device.
    if (m_dispositivi.trova(chiave)->persona == email)
        rifiuta(QStringLiteral("un dispositivo non toglie la sua stessa persona"));

    // Keys stay registered and permissions stay recorded: a permission granted
    // by this person simply stops holding.
    m_persone.togli(email);
    // `tolta` points at the record just removed and must not be used from here on; the comparisons
    // use the local `email`. With the devices gone, permessoValido no longer finds the granter of
    // the permissions they signed, and those naming a removed host fail as well.
    m_dispositivi.togliSe([&](const auto& voce) { return voce.second.persona == email; });
    m_host.togliSe([&](const auto& voce) { return voce.second.persona == email; });
}

void Stato::_ambitoPiu(const Json& dati, const QString& chiave, qint64 al)
{
    _soloTitolare(chiave, al);
    const QString nome = nomeAmbito(membro(dati, "nome"));
    const QString prefisso = nome + u'/';
    // The prefix may be left out. When given it is only compared, ignoring case: for the project
    // "serra", "Serra/" passes and "serra" without the slash is refused. What gets stored is the
    // derived form.
    if (const Json& p = membro(dati, "prefisso"); !p.is_null() && testoDi(p).toLower() != prefisso)
        rifiuta(QStringLiteral("il prefisso di un progetto è il suo nome: ") + prefisso);
    const QString errore = QStringLiteral("raccolta o descrizione non valide");
    const std::optional<QString> raccolta = testoFacoltativo(membro(dati, "raccolta"), 200, errore);
    const std::optional<QString> descrizione = testoFacoltativo(membro(dati, "descrizione"), 200, errore);

    m_ambiti.metti(nome, Ambito{
                             .nome = nome,
                             .prefisso = prefisso,
                             .raccolta = raccolta,
                             .descrizione = descrizione,
                             .creato = membro(dati, "creato"),
                         });
}

void Stato::_ambitoMeno(const Json& dati, const QString& chiave, qint64 al)
{
    _soloTitolare(chiave, al);
    const QString nome = nomeAmbito(membro(dati, "nome"));
    // The removal doubles as the check: when there is no such project nothing has been taken out,
    // so the refusal still leaves the state unchanged.
    if (!m_ambiti.togli(nome))
        rifiuta(QStringLiteral("progetto sconosciuto"));
    // puoApprovare looks at the person's own list and not at m_ambiti. A name left there would
    // keep giving access to the project's items, and would count again if a project of that name
    // were added later.
    for (auto& [email, p] : m_persone)
        p.ambiti.removeAll(nome);
}

void Stato::_dispositivoPiu(const Json& dati, const QString& chiave, qint64 al)
{
    const Persona& firmatario = _firmatario(chiave, al);
    const QString pub = _pub32(membro(dati, "pub"));
    // A key may be a device or a host, not both, and a device already present is refused instead
    // of being updated.
    if (m_dispositivi.contiene(pub) || m_host.contiene(pub))
        rifiuta(QStringLiteral("chiave già nel gruppo"));
    const QString proprietario = _proprietario(firmatario, dati, al);
    // Kept after the other checks because it works on the key register, while nothing above it
    // changes the state.
    _registraChiave(pub, QStringLiteral("dispositivo"), proprietario);

    m_dispositivi.metti(pub, Dispositivo{
                                 .pub = pub,
                                 .nome = membro(dati, "nome"),
                                 .piattaforma = membro(dati, "piattaforma"),
                                 .creato = membro(dati, "creato"),
                                 .da = chiave,
                                 .persona = proprietario,
                             });
}

// A colleague may remove devices of their own, a titolare those of anybody, except for the last
// device left to the titolari.
void Stato::_dispositivoMeno(const Json& dati, const QString& chiave, qint64 al)
{
    const Persona& firmatario = _firmatario(chiave, al);
    const QString pub = chiaveDi(membro(dati, "pub"));
    const Dispositivo* tolto = m_dispositivi.trova(pub);
    if (tolto == nullptr)
        rifiuta(QStringLiteral("dispositivo sconosciuto"));
    if (!firmatario.titolare() && tolto->persona != firmatario.email)
        rifiuta(QStringLiteral("un collega toglie solo i suoi dispositivi"));
    // The count runs over the devices of all titolari, including the one to be removed, and stops
    // at two since more makes no difference. Two titolari with one device each give 2, so either
    // device may go; with 1, it is this very device and no titolare could sign any more.
    if (eTitolare(tolto->persona, al)) {
        int deiTitolari = 0;
        for (const auto& [p, d] : m_dispositivi) {
            if (eTitolare(d.persona, al) && ++deiTitolari > 1)
                break;
        }
        if (deiTitolari == 1)
            rifiuta(QStringLiteral("non si toglie l'ultimo dispositivo del titolare"));
    }
    m_dispositivi.togli(pub);
}

void Stato::_hostPiu(const Json& dati, const QString& chiave, qint64 al)
{
    const Persona& firmatario = _firmatario(chiave, al);
    const QString pub = _pub32(membro(dati, "pub"));
    // Looks in m_chiavi and not in m_host because keys stay registered after a host is removed: a
    // colleague cannot claim a computer that was paired to someone else, even once it is unpaired.
    // A titolare may go past this check.
    if (const ChiaveRegistrata* gia = m_chiavi.trova(pub); gia && gia->tipo == QLatin1String("host") &&
                                                           gia->persona != firmatario.email &&
                                                           !firmatario.titolare())
        rifiuta(QStringLiteral("quel computer è già abbinato a un'altra persona"));
    const QString proprietario = _proprietario(firmatario, dati, al);
    _registraChiave(pub, QStringLiteral("host"), proprietario);

    m_host.metti(pub, Host{
                          .pub = pub,
                          .nome = membro(dati, "nome"),
                          .creato = membro(dati, "creato"),
                          .da = chiave,
                          .persona = proprietario,
                      });
}

void Stato::_hostMeno(const Json& dati, const QString& chiave, qint64 al)
{
    const Persona& firmatario = _firmatario(chiave, al);
    const QString pub = chiaveDi(membro(dati, "pub"));
    const Host* tolto = m_host.trova(pub);
    if (tolto == nullptr)
        rifiuta(QStringLiteral("computer sconosciuto"));
    if (!firmatario.titolare() && tolto->persona != firmatario.email)
        rifiuta(QStringLiteral("un collega scollega solo i suoi computer"));
    // Permissions that name this host stay recorded but stop holding, because hostPuoChiedere and
    // hostPuoStore no longer find it. They are judged afresh each time, so pairing the same key
    // again can make them hold once more. Those given for "*" are not affected.
    m_host.togli(pub);
}

void Stato::_permessoPiu(const Json& dati, const QString& chiave, qint64 al)
{
    const Persona& firmatario = _firmatario(chiave, al);
    Permesso permesso = _validaPermesso(dati);
    // Revoked and expired permissions remain in m_permessi, so their ids stay taken. If a revoked
    // id could be used again, the new permission would be dead from the start, since m_revocati
    // goes by id.
    if (m_permessi.contiene(permesso.id))
        rifiuta(QStringLiteral("permesso già esistente"));

    // These are the conditions permessoValido checks again at each use, here judged at the entry's
    // second `al` and with a message for each. The two must change together, or a permission could
    // be accepted that never holds.
    if (permesso.store()) {
        if (!puoApprovareStore(firmatario.email, permesso.voce, al))
            rifiuta(QStringLiteral("questa persona non può concedere store in questa raccolta"));
        if (permesso.host == QLatin1String("*") || !m_host.contiene(permesso.host))
            rifiuta(QStringLiteral("un permesso di store vale per un computer abbinato preciso"));
        if (!hostPuoStore(permesso.host, permesso.voce, al))
            rifiuta(QStringLiteral("quel computer non può salvare in questa raccolta"));
    } else {
        if (!puoApprovare(firmatario.email, permesso.voce, al))
            rifiuta(QStringLiteral("questa persona non può dare permessi su questa voce"));
        // With "*" there is no host whose owner could be checked, hence the stricter demand on who
        // signs.
        if (permesso.host == QLatin1String("*")) {
            if (!firmatario.titolare())
                rifiuta(QStringLiteral("solo il titolare dà permessi validi per qualunque computer"));
        } else {
            if (!m_host.contiene(permesso.host))
                rifiuta(QStringLiteral("permesso per un computer non abbinato"));
            if (!hostPuoChiedere(permesso.host, permesso.voce, al))
                rifiuta(QStringLiteral("quel computer non può chiedere questa voce"));
        }
        if (!entroLimite(permesso.modo, permesso.scade, permesso.creato, limiteDi(permesso.voce)))
            rifiuta(QStringLiteral("permesso oltre il limite della voce"));
    }

    // Taken from the signature and not from the entry's data, because permessoValido traces the
    // granter through this key.
    permesso.chiave = chiave;
    // Copied out first, since the same call that needs the id also moves the permission away.
    const QString id = permesso.id;
    m_permessi.metti(id, std::move(permesso));
}

void Stato::_permessoMeno(const Json& dati, const QString& chiave, qint64 al)
{
    const Persona& firmatario = _firmatario(chiave, al);
    const QString id = chiaveDi(membro(dati, "id"));
    const Permesso* permesso = m_permessi.trova(id);
    if (permesso == nullptr)
        rifiuta(QStringLiteral("permesso sconosciuto"));
    if (!puoApprovare(firmatario.email, permesso->voce, al))
        rifiuta(QStringLiteral("questa persona non può revocare permessi su questa voce"));
    // The record stays, and only the id is marked. Revoking twice is accepted and changes nothing
    // the second time.
    m_revocati.insert(id);
}

// A newer limit for the same item takes the place of the old one and reaches permissions already
// given, as permessoValido reads it at each use. The item name is kept as written, and limiteDi
// looks up that exact text.
void Stato::_limite(const Json& dati, const QString& chiave, qint64 al)
{
    _soloTitolare(chiave, al);
    const Json& voce = membro(dati, "voce");
    const Json& massimo = membro(dati, "massimo");
    if (!voce.is_string() || !massimo.is_string())
        rifiuta(QStringLiteral("limite non valido"));
    const QString limite = qs(massimo.get_ref<const std::string&>());
    if (!limiteValido(limite))
        rifiuta(QStringLiteral("limite non valido"));
    m_limiti.metti(qs(voce.get_ref<const std::string&>()), limite);
}

} // namespace serrapasso
