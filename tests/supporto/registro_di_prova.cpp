/*
 * Builds signed ledger entries for tests, and whole ledgers made of them. The entry builders lay
 * out a payload, stamp it with the registry's current creation second and pass it to one signing
 * method, which has the protocol wrap it for the given signer. Keys come from plain numbers, and
 * the mixed ledger calls the builders round after round, with new key numbers, until it has enough
 * entries.
 */
#include "supporto/registro_di_prova.h"

#include "core/proto/base64url.h"

namespace serrapasso::prova {

// Writes n into the seed's first four bytes, lowest first: 1000 (0x3e8) gives e8 03 00 00. They
// hold a whole 32-bit int, so different numbers give different seeds.
Firmatario chiave(int n)
{
    QByteArray seme(32, '\0');
    for (int i = 0; i < 4; ++i)
        seme[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    seme[31] = 's';
    return Firmatario::daSeme(seme);
}

Registro::Registro(Protocollo protocollo, qint64 creato)
    : m_protocollo(std::move(protocollo))
    , m_creato(creato)
{}

// Passes type and payload on unchecked, so a test can also sign an entry meant to be refused.
Json Registro::firma(const QString& tipo, const Json& dati, const Firmatario& da) const
{
    return m_protocollo.busta(tipo, dati, da);
}

// The founding device signs its own entry: the payload's pub and the signer are the same key.
// Without an email, persona stays an empty object, not null, and carries no name.
Json Registro::genesi(const Firmatario& dispositivo, const std::optional<QString>& email,
                      const QString& gruppo) const
{
    Json persona = Json::object();
    if (email) {
        persona["email"] = u8(*email);
        persona["nome"] = "Anna";
    }
    return firma(
        QStringLiteral("gruppo.genesi"),
        {{"nome", u8(gruppo)},
         {"persona", persona},
         {"dispositivo", {{"pub", u8(dispositivo.pub())}, {"nome", "portatile"}, {"piattaforma", "linux"}}},
         {"creato", m_creato}},
        dispositivo);
}

Json Registro::persona(const Firmatario& da, const QString& email, const QString& ruolo,
                       const QStringList& ambiti, std::optional<qint64> scade) const
{
    // Starting from an array makes an empty ambiti come out as [], where a bare Json would give
    // null.
    Json lista = Json::array();
    for (const QString& a : ambiti)
        lista.push_back(u8(a));
    Json dati = {{"email", u8(email)},
                 {"nome", u8(email.section(u'@', 0, 0))},
                 {"ruolo", u8(ruolo)},
                 {"ambiti", lista}};
    if (scade)
        dati["scade"] = *scade;
    // Added after the optional scade, so creato closes the payload with or without an expiry.
    dati["creato"] = m_creato;
    return firma(QStringLiteral("persona+"), dati, da);
}

Json Registro::personaMeno(const Firmatario& da, const QString& email) const
{
    return firma(QStringLiteral("persona-"), {{"email", u8(email)}, {"creato", m_creato}}, da);
}

Json Registro::ambito(const Firmatario& da, const QString& nome, const std::optional<QString>& raccolta) const
{
    Json dati = {{"nome", u8(nome)}};
    if (raccolta)
        dati["raccolta"] = u8(*raccolta);
    dati["creato"] = m_creato;
    return firma(QStringLiteral("ambito+"), dati, da);
}

Json Registro::ambitoMeno(const Firmatario& da, const QString& nome) const
{
    return firma(QStringLiteral("ambito-"), {{"nome", u8(nome)}, {"creato", m_creato}}, da);
}

Json Registro::dispositivo(const Firmatario& da, const QString& pub,
                           const std::optional<QString>& persona) const
{
    Json dati = {{"pub", u8(pub)}, {"nome", "telefono"}, {"piattaforma", "android"}};
    if (persona)
        dati["persona"] = u8(*persona);
    dati["creato"] = m_creato;
    return firma(QStringLiteral("dispositivo+"), dati, da);
}

Json Registro::dispositivoMeno(const Firmatario& da, const QString& pub) const
{
    return firma(QStringLiteral("dispositivo-"), {{"pub", u8(pub)}, {"creato", m_creato}}, da);
}

Json Registro::host(const Firmatario& da, const QString& pub, const std::optional<QString>& persona) const
{
    Json dati = {{"pub", u8(pub)}, {"nome", "workstation"}};
    if (persona)
        dati["persona"] = u8(*persona);
    dati["creato"] = m_creato;
    return firma(QStringLiteral("host+"), dati, da);
}

Json Registro::hostMeno(const Firmatario& da, const QString& pub) const
{
    return firma(QStringLiteral("host-"), {{"pub", u8(pub)}, {"creato", m_creato}}, da);
}

Json Registro::limite(const Firmatario& da, const QString& voce, const QString& massimo) const
{
    return firma(QStringLiteral("limite"),
                 {{"voce", u8(voce)}, {"massimo", u8(massimo)}, {"creato", m_creato}}, da);
}

Json Registro::permessoMeno(const Firmatario& da, const QString& id) const
{
    return firma(QStringLiteral("permesso-"), {{"id", u8(id)}, {"creato", m_creato}}, da);
}

// An absent scade or firma_pub is written as null, where the entry builders leave an absent member
// out. The mode's prefix picks the subject's type: "sessione-minuti" gives "sessione", and
// whatever starts with "token" gives "token".
Json Registro::datiPermesso(const QString& id, const QString& voce, const QString& host, const QString& modo,
                            const QString& bustaPub, std::optional<qint64> scade,
                            const std::optional<QString>& firmaPub) const
{
    const bool token = modo.startsWith(QLatin1String("token"));
    return {{"id", u8(id)},
            {"tipo", "lettura"},
            {"voce", u8(voce)},
            {"host", u8(host)},
            {"modo", u8(modo)},
            {"soggetto",
             {{"tipo", token ? "token" : "sessione"},
              {"busta_pub", u8(bustaPub)},
              {"firma_pub", firmaPub ? Json(u8(*firmaPub)) : Json()}}},
            {"scade", scade ? Json(*scade) : Json()},
            {"creato", m_creato},
            {"motivo", "deploy"},
            {"richiesta", nullptr},
            {"campi", {"password"}}};
}

// Needs n of 0 or more. Genesis and four projects make 5 entries; a round adds 9, or 11 every
// fifth time. So n = 20 goes 5, 14, 23 and is then cut to 20.
std::vector<Json> registroMisto(const Registro& r, int n)
{
    std::vector<Json> voci;
    voci.reserve(static_cast<std::size_t>(n));
    const Firmatario fondatore = chiave(1);
    voci.push_back(r.genesi(fondatore));

    const QStringList progetti{QStringLiteral("web"), QStringLiteral("api"), QStringLiteral("dati"),
                               QStringLiteral("infra")};
    for (const QString& p : progetti)
        voci.push_back(r.ambito(fondatore, p, QStringLiteral("Progetto ") + p));

    // Per round: a colleague with a device and a host, a limit, grants and a revocation.
    int k = 1000;
    for (int giro = 0; static_cast<int>(voci.size()) < n; ++giro) {
        const QString email = QStringLiteral("collega%1@esempio.it").arg(giro);
        const QString progetto = progetti[giro % progetti.size()];
        // k runs on across rounds, so the first phone gets key 1001, and no number is used twice
        // or meets the founder's 1.
        const Firmatario telefono = chiave(++k);
        const Firmatario computer = chiave(++k);
        // Round 5 takes project 5 % 4 = 1, so its item is "api/chiave-5".
        const QString voce = progetto + QStringLiteral("/chiave-%1").arg(giro);
        voci.push_back(r.persona(fondatore, email, QStringLiteral("collega"), {progetto}));
        voci.push_back(r.dispositivo(fondatore, telefono.pub(), email));
        voci.push_back(r.host(telefono, computer.pub()));
        voci.push_back(r.limite(fondatore, voce, QStringLiteral("minuti:240")));
        for (int i = 0; i < 4; ++i) {
            // Twelve bytes: the round in four digits, then the grant's letter eight times, so
            // round 7 with i = 2 gives "0007cccccccc". Ids are distinct through round 9999, as the
            // last four digits are kept.
            QByteArray grezzo(12, static_cast<char>('a' + i));
            grezzo.replace(0, 4, QByteArray::number(giro).rightJustified(4, '0').right(4));
            const QString id = b64u(grezzo);
            voci.push_back(r.permesso(telefono, r.datiPermesso(id, voce, computer.pub(),
                                                               QStringLiteral("sessione-minuti"),
                                                               chiave(++k).pub(), r.creato() + 3600)));
            if (i == 3)
                voci.push_back(r.permessoMeno(telefono, id));
        }
        if (giro % 5 == 4) {
            const Firmatario altro = chiave(++k);
            voci.push_back(r.host(telefono, altro.pub()));
            voci.push_back(r.hostMeno(telefono, altro.pub()));
        }
    }
    // May cut the last round short; the rest still holds together, because entries refer only to
    // earlier ones.
    voci.resize(static_cast<std::size_t>(n));
    return voci;
}

} // namespace serrapasso::prova
