// Who is in the group and who may approve or ask for what.

#include "stato.h"

namespace serrapasso {

// An expired person is answered as if unknown, although the record stays in m_persone. The queries
// below reach people through here, which is how an expiry takes away approvals and host requests
// without any ledger entry.
const Persona* Stato::persona(const QString& email, Secondo al) const
{
    const Persona* p = m_persone.trova(email);
    if (p == nullptr)
        return nullptr;
    if (p->scade && al.value_or(adesso()) >= *p->scade)
        return nullptr;
    return p;
}

// Goes from a key to its owner, trying devices before hosts. A known key still gives null when its
// owner has expired.
const Persona* Stato::personaDi(const QString& pub, Secondo al) const
{
    if (const Dispositivo* d = m_dispositivi.trova(pub))
        return persona(d->persona, al);
    if (const Host* h = m_host.trova(pub))
        return persona(h->persona, al);
    return nullptr;
}

bool Stato::eTitolare(const QString& email, Secondo al) const
{
    const Persona* p = persona(email, al);
    return p != nullptr && p->titolare();
}

// The project is what stands before the first slash, trimmed and in lower case: " Serra/db/admin"
// gives "serra". Both "admin" and "/admin" give no project, which leaves the item to the titolari.
std::optional<QString> Stato::progettoDellaVoce(const QString& voce)
{
    const qsizetype barra = voce.indexOf(u'/');
    if (barra < 0)
        return std::nullopt;
    QString progetto = voce.left(barra).trimmed().toLower();
    if (progetto.isEmpty())
        return std::nullopt;
    return progetto;
}

QStringList Stato::ambitiDi(const QString& email, Secondo al) const
{
    const Persona* p = persona(email, al);
    return p ? p->ambiti : QStringList();
}

// A project without a collection of its own, or one not registered, gets a default name: "serra"
// becomes "Progetto serra".
std::optional<QString> Stato::raccoltaDelProgetto(const std::optional<QString>& progetto) const
{
    if (!progetto || progetto->isEmpty())
        return std::nullopt;
    if (const Ambito* a = m_ambiti.trova(*progetto); a && a->raccolta)
        return a->raccolta;
    return QStringLiteral("Progetto ") + *progetto;
}

QSet<QString> Stato::raccolteDi(const QString& email, Secondo al) const
{
    QSet<QString> raccolte;
    // The dereference relies on project names not being empty, the one case here in which
    // raccoltaDelProgetto has no value.
    for (const QString& progetto : ambitiDi(email, al))
        raccolte.insert(raccoltaDelProgetto(progetto)->toLower());
    return raccolte;
}

bool Stato::puoApprovare(const QString& email, const QString& voce, Secondo al) const
{
    const Persona* p = persona(email, al);
    if (p == nullptr)
        return false;
    // Comes before the item is parsed, so a titolare may also approve items that belong to no
    // project.
    if (p->titolare())
        return true;
    const std::optional<QString> progetto = ambitoDi(voce);
    return progetto && p->ambiti.contains(*progetto);
}

// A host has no rights of its own: it may ask for what its owner could approve at that second.
bool Stato::hostPuoChiedere(const QString& host, const QString& voce, Secondo al) const
{
    const Host* h = m_host.trova(host);
    return h != nullptr && puoApprovare(h->persona, voce, al);
}

bool Stato::puoApprovareStore(const QString& email, const QString& raccolta, Secondo al) const
{
    const Persona* p = persona(email, al);
    if (p == nullptr)
        return false;
    if (p->titolare())
        return true;
    return raccolteDi(email, al).contains(raccolta.trimmed().toLower());
}

bool Stato::hostPuoStore(const QString& host, const QString& raccolta, Secondo al) const
{
    const Host* h = m_host.trova(host);
    return h != nullptr && puoApprovareStore(h->persona, raccolta, al);
}

// No value means the collection is acceptable; otherwise the text is the reason to show. Judged at
// the current second. For a colleague's host and the item "serra/db", with no collection set on
// the project, " progetto SERRA" is accepted and any other name is refused.
std::optional<QString> Stato::storeFuoriPosto(const QString& host, const QString& voce,
                                              const QString& raccolta) const
{
    const Host* h = m_host.trova(host);
    if (h == nullptr || !puoApprovare(h->persona, voce))
        return QStringLiteral("questo computer non può chiedere questa voce");
    if (eTitolare(h->persona))
        return std::nullopt;
    const std::optional<QString> progetto = progettoDellaVoce(voce);
    const std::optional<QString> suaRaccolta = raccoltaDelProgetto(progetto);
    if (suaRaccolta && raccolta.trimmed().toLower() == suaRaccolta->trimmed().toLower())
        return std::nullopt;
    const QString delProgetto = QStringLiteral("del progetto");
    return QStringLiteral("il computer di un collega salva le voci ") + progetto.value_or(delProgetto) +
           QStringLiteral("/… solo nella raccolta «") + suaRaccolta.value_or(delProgetto) +
           QStringLiteral("»");
}

} // namespace serrapasso
