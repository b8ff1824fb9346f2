#include "abbinamenti.h"

namespace serrapasso {

namespace {

QVariant opzionale(const std::optional<QString>& testo)
{
    return testo ? QVariant(*testo) : QVariant();
}

std::optional<QString> opzionale(const QVariant& valore)
{
    if (valore.isNull())
        return std::nullopt;
    return valore.toString();
}

} // namespace

Json Abbinamento::messaggio() const
{
    Json m{{"tipo", "abbinamento"}, {"id", u8(id)},     {"tipo_abbinamento", u8(tipo)},
           {"pub", u8(pub)},        {"nome", u8(nome)}, {"codice", u8(codice)}};
    if (piattaforma)
        m["piattaforma"] = u8(*piattaforma);
    if (persona)
        m["persona"] = u8(*persona);
    return m;
}

bool puoConfermare(const Stato& stato, const QString& dispositivo, const Abbinamento& abbinamento)
{
    if (!stato.dispositivi().contiene(dispositivo))
        return false;
    const Persona* persona = stato.personaDi(dispositivo);
    return persona &&
           (persona->titolare() || (abbinamento.persona && *abbinamento.persona == persona->email));
}

Abbinamenti::Abbinamenti(ArchivioPostino& archivio)
    : m_archivio(archivio)
{}

void Abbinamenti::carica()
{
    for (const QVariantMap& r :
         m_archivio.righe(QStringLiteral("SELECT * FROM abbinamenti ORDER BY creato"))) {
        Abbinamento a;
        a.id = r.value(QStringLiteral("id")).toString();
        a.tipo = r.value(QStringLiteral("tipo")).toString();
        a.pub = r.value(QStringLiteral("pub")).toString();
        a.nome = r.value(QStringLiteral("nome")).toString();
        a.codice = r.value(QStringLiteral("codice")).toString();
        a.piattaforma = opzionale(r.value(QStringLiteral("piattaforma")));
        a.persona = opzionale(r.value(QStringLiteral("persona")));
        a.creato = r.value(QStringLiteral("creato")).toLongLong();
        a.scade = r.value(QStringLiteral("scade")).toLongLong();
        a.approvato = r.value(QStringLiteral("approvato")).toBool();
        m_tutti.append(a);
    }
}

const Abbinamento* Abbinamenti::trova(const QString& id) const
{
    for (const Abbinamento& a : m_tutti)
        if (a.id == id)
            return &a;
    return nullptr;
}

const Abbinamento* Abbinamenti::inAttesaPer(const QString& pub) const
{
    for (const Abbinamento& a : m_tutti)
        if (a.pub == pub && !a.approvato)
            return &a;
    return nullptr;
}

const Abbinamento& Abbinamenti::aggiungi(Abbinamento a)
{
    m_archivio.esegui(
        QStringLiteral("INSERT INTO abbinamenti (id, tipo, pub, nome, codice, piattaforma, persona,"
                       " creato, scade) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {a.id, a.tipo, a.pub, a.nome, a.codice, opzionale(a.piattaforma), opzionale(a.persona), a.creato,
         a.scade});
    m_tutti.append(std::move(a));
    return m_tutti.back();
}

QList<const Abbinamento*> Abbinamenti::inAttesa() const
{
    QList<const Abbinamento*> lista;
    for (const Abbinamento& a : m_tutti)
        if (!a.approvato)
            lista.append(&a);
    return lista;
}

QList<const Abbinamento*> Abbinamenti::approvaDa(const Stato& stato)
{
    QList<const Abbinamento*> approvati;
    for (Abbinamento& a : m_tutti) {
        if (a.approvato)
            continue;
        const bool dentro = a.host() ? stato.host().contiene(a.pub) : stato.dispositivi().contiene(a.pub);
        if (!dentro)
            continue;
        m_archivio.esegui(QStringLiteral("UPDATE abbinamenti SET approvato = 1 WHERE id = ?"), {a.id});
        a.approvato = true;
        approvati.append(&a);
    }
    return approvati;
}

QList<Abbinamento> Abbinamenti::scadi(qint64 adesso)
{
    QList<Abbinamento> scaduti;
    bool tolti = false;
    for (auto it = m_tutti.begin(); it != m_tutti.end();) {
        if (adesso < it->scade) {
            ++it;
            continue;
        }
        if (!it->approvato)
            scaduti.append(*it);
        it = m_tutti.erase(it);
        tolti = true;
    }
    if (tolti)
        m_archivio.esegui(QStringLiteral("DELETE FROM abbinamenti WHERE scade <= ?"), {adesso});
    return scaduti;
}

} // namespace serrapasso
