/*
 * Keeps pairings both in a table and in a hash by id, and takes them from waiting to approved to
 * removed. When the store is not shared, lookups are answered from the hash, which carica() must
 * have filled. When it is shared, trova(), inAttesaPer() and inAttesa() query the table first and
 * refresh the hash through daRiga(). approvaDa() and scadi() walk the hash and write the outcome
 * back to the table. Callers receive raw pointers to the cached objects, valid until trova(),
 * inAttesa() or scadi() drops the entry.
 */
#include "abbinamenti.h"

#include <algorithm>
#include <QSet>
#include <tuple>

namespace serrapasso {

namespace {

QVariant opzionale(const std::optional<QString>& testo)
{
    // Absent text becomes a null QVariant, which the overload below turns back into nullopt.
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
    // Unset optional fields are left out of the message rather than sent as null.
    if (piattaforma)
        m["piattaforma"] = u8(*piattaforma);
    if (persona)
        m["persona"] = u8(*persona);
    return m;
}

bool puoConfermare(const Stato& stato, const QString& dispositivo, const Abbinamento& abbinamento)
{
    // A device outside the ledger's current set is refused before its person is looked up.
    if (!stato.dispositivi().contiene(dispositivo))
        return false;
    const Persona* persona = stato.personaDi(dispositivo);
    // With no persona on the pairing, the second test fails and only an owner's device may
    // confirm.
    return persona &&
           (persona->titolare() || (abbinamento.persona && *abbinamento.persona == persona->email));
}

Abbinamenti::Abbinamenti(ArchivioPostino& archivio)
    : m_archivio(archivio)
{}

void Abbinamenti::carica()
{
    for (const QVariantMap& r : m_archivio.righe(QStringLiteral("SELECT * FROM abbinamenti")))
        daRiga(r);
}

// Turns a row into the cached object for its id, overwriting the existing one in place or adding a
// new one.
const Abbinamento* Abbinamenti::daRiga(const QVariantMap& r)
{
    auto a = std::make_shared<Abbinamento>();
    a->id = r.value(QStringLiteral("id")).toString();
    a->tipo = r.value(QStringLiteral("tipo")).toString();
    a->pub = r.value(QStringLiteral("pub")).toString();
    a->nome = r.value(QStringLiteral("nome")).toString();
    a->codice = r.value(QStringLiteral("codice")).toString();
    a->piattaforma = opzionale(r.value(QStringLiteral("piattaforma")));
    a->persona = opzionale(r.value(QStringLiteral("persona")));
    a->creato = r.value(QStringLiteral("creato")).toLongLong();
    a->scade = r.value(QStringLiteral("scade")).toLongLong();
    a->approvato = r.value(QStringLiteral("approvato")).toInt() != 0;
    std::shared_ptr<Abbinamento>& posto = m_tutti[a->id];
    if (posto)
        *posto = std::move(*a); // pointers handed out stay valid
    else
        posto = std::move(a);
    return posto.get();
}

QList<const Abbinamento*> Abbinamenti::inOrdine() const
{
    QList<const Abbinamento*> lista;
    for (const auto& a : m_tutti)
        lista.append(a.get());
    // The hash has no order of its own; the id breaks ties, so two pairings created at 1000 with
    // ids "b" and "a" come out as "a", "b".
    std::sort(lista.begin(), lista.end(), [](const Abbinamento* x, const Abbinamento* y) {
        return std::tie(x->creato, x->id) < std::tie(y->creato, y->id);
    });
    return lista;
}

const Abbinamento* Abbinamenti::trova(const QString& id)
{
    if (m_archivio.condiviso()) {
        const auto r = m_archivio.riga(QStringLiteral("SELECT * FROM abbinamenti WHERE id = ?"), {id});
        if (!r) {
            // The row is gone, so the cached copy goes too, and pointers to it handed out earlier
            // end here.
            m_tutti.remove(id);
            return nullptr;
        }
        return daRiga(*r);
    }
    const auto it = m_tutti.constFind(id);
    return it == m_tutti.cend() ? nullptr : it->get();
}

const Abbinamento* Abbinamenti::inAttesaPer(const QString& pub)
{
    if (m_archivio.condiviso()) {
        const auto r = m_archivio.riga(
            QStringLiteral("SELECT * FROM abbinamenti WHERE pub = ? AND approvato = 0"), {pub});
        // The unique index on waiting keys allows one such row at most, so a single row is enough.
        return r ? daRiga(*r) : nullptr;
    }
    for (const Abbinamento* a : inOrdine())
        if (a->pub == pub && !a->approvato)
            return a;
    return nullptr;
}

// The insert itself decides, not an earlier lookup: of two callers with the same key, one changes
// a row and the other changes none. The hash is touched only once the row is known to be there.
const Abbinamento* Abbinamenti::aggiungi(Abbinamento a)
{
    // The index of waiting keys turns a second pairing of the same key, from any process, away.
    const bool messo = m_archivio.cambiate(
                           QStringLiteral("INSERT INTO abbinamenti (id, tipo, pub, nome, codice, piattaforma,"
                                          " persona, creato, scade) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                          " ON CONFLICT DO NOTHING"),
                           {a.id, a.tipo, a.pub, a.nome, a.codice, opzionale(a.piattaforma),
                            opzionale(a.persona), a.creato, a.scade}) == 1;
    // Ids are random: after a run again on a new connection, a row with ours is our first run's.
    if (!messo && !(m_archivio.rieseguito() &&
                    m_archivio.riga(QStringLiteral("SELECT id FROM abbinamenti WHERE id = ?"), {a.id})))
        return nullptr;
    auto nuovo = std::make_shared<Abbinamento>(std::move(a));
    // Taken before the shared pointer is given to the hash; the object itself stays where it is.
    const Abbinamento* riferimento = nuovo.get();
    m_tutti.insert(nuovo->id, std::move(nuovo));
    return riferimento;
}

QList<const Abbinamento*> Abbinamenti::inAttesa()
{
    if (m_archivio.condiviso()) {
        QSet<QString> ancora;
        for (const QVariantMap& r :
             m_archivio.righe(QStringLiteral("SELECT * FROM abbinamenti WHERE approvato = 0")))
            ancora.insert(daRiga(r)->id);
        // Cached ones that were approved or removed elsewhere.
        for (auto it = m_tutti.begin(); it != m_tutti.end();) {
            // Entries already approved here are kept, although the query does not return them;
            // scadi() removes them when their time is over.
            if (!(*it)->approvato && !ancora.contains(it.key()))
                it = m_tutti.erase(it);
            else
                ++it;
        }
    }
    QList<const Abbinamento*> lista;
    for (const Abbinamento* a : inOrdine())
        if (!a->approvato)
            lista.append(a);
    return lista;
}

QList<const Abbinamento*> Abbinamenti::approvaDa(const Stato& stato)
{
    QList<const Abbinamento*> approvati;
    for (const Abbinamento* a : inOrdine()) {
        if (a->approvato)
            continue;
        // The pairing's kind picks the set to search: a host's key found among the devices does
        // not approve it.
        const bool dentro = a->host() ? stato.host().contiene(a->pub) : stato.dispositivi().contiene(a->pub);
        if (!dentro)
            continue;
        // Every process that sees the entry marks it; the statement is the same for all.
        m_archivio.esegui(
            QStringLiteral("UPDATE abbinamenti SET approvato = 1 WHERE id = ? AND approvato = 0"), {a->id});
        // Written through the hash because `a` is const; it is the same object, so the returned
        // pointer shows the approval as well.
        m_tutti[a->id]->approvato = true;
        approvati.append(a);
    }
    return approvati;
}

QList<Abbinamento> Abbinamenti::scadi(qint64 adesso)
{
    QList<Abbinamento> scaduti;
    bool tolti = false;
    for (auto it = m_tutti.begin(); it != m_tutti.end();) {
        // The limit is exclusive: with scade 1000, a pairing lives at 999 and is removed at 1000,
        // matching `scade <= ?` in the DELETE below.
        if (adesso < (*it)->scade) {
            ++it;
            continue;
        }
        // Copied by value, since the erase below can free the object. Approved ones are removed
        // without being reported.
        if (!(*it)->approvato)
            scaduti.append(**it);
        it = m_tutti.erase(it);
        tolti = true;
    }
    // On a shared store the rows of pairings this process never saw expire here too.
    if (tolti || m_archivio.condiviso())
        m_archivio.esegui(QStringLiteral("DELETE FROM abbinamenti WHERE scade <= ?"), {adesso});
    return scaduti;
}

} // namespace serrapasso
