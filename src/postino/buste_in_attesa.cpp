/*
 * Decides which devices may answer a pending envelope, and keeps the "pendenti" rows together with
 * a cache of them and a count of open envelopes per host. Changes go to the database first, and
 * memory follows once the statement is known to have landed. On a shared database a lookup reads
 * the row again; on our own file the cache answers alone, so carica() has to run before the other
 * calls. The pointers handed out belong to the cache and die when their entry is dropped.
 */
#include "buste_in_attesa.h"

#include "indice_destinatari.h"

#include <algorithm>
#include <QSet>

namespace serrapasso {

// For a store or an amend the name is normalised: "  posta   casa " gives "posta casa". A
// request's name is taken exactly as sent.
QString Pendente::voce() const
{
    if (tipo == QLatin1String("richiesta"))
        return testoDi(membro(dati, "voce"));
    if (tipo == QLatin1String("store") || tipo == QLatin1String("amend"))
        return testoDi(membro(membro(dati, "voce"), "nome")).simplified();
    return {};
}

bool puoRicevere(const Stato& stato, const QString& dispositivo, const Pendente& pendente)
{
    if (!stato.dispositivi().contiene(dispositivo))
        return false;
    const Persona* persona = stato.personaDi(dispositivo);
    if (!persona)
        return false;
    if (pendente.tipo == QLatin1String("proposta")) {
        const Persona* proponente = stato.personaDi(pendente.host);
        return persona->titolare() && proponente && proponente->titolare();
    }
    const QString voce = pendente.voce();
    // Two separate permissions must both hold: the person's to approve the item and the host's to
    // ask for it.
    return stato.puoApprovare(persona->email, voce) && stato.hostPuoChiedere(pendente.host, voce);
}

QStringList destinatari(const Stato& stato, const Pendente& pendente)
{
    // The index is built anew for this one envelope, so a caller with many envelopes pays for it
    // every time.
    return IndiceDestinatari(stato).destinatari(stato, pendente);
}

Pendenti::Pendenti(ArchivioPostino& archivio, Protocollo protocollo)
    : m_archivio(archivio)
    , m_protocollo(std::move(protocollo))
{}

void Pendenti::carica()
{
    // Closed rows are loaded too, so an answer its host has not collected yet is still found after
    // a restart.
    for (const QVariantMap& r : m_archivio.righe(QStringLiteral("SELECT * FROM pendenti")))
        daRiga(r);
}

// Ignores a closed envelope, so -1 must come before `chiuso` is set and +1 after the final state
// is known. A host with 2 open goes to 1, then to 0, where its entry is erased.
void Pendenti::contaAperto(const Pendente& pendente, int quanto)
{
    if (!pendente.aperto())
        return;
    const auto it = m_apertiPerHost.find(pendente.host);
    if (it == m_apertiPerHost.end()) {
        if (quanto > 0)
            m_apertiPerHost.insert(pendente.host, quanto);
    } else if ((it.value() += quanto) <= 0) {
        m_apertiPerHost.erase(it);
    }
}

Pendente* Pendenti::daRiga(const QVariantMap& r)
{
    const QString id = r.value(QStringLiteral("id")).toString();
    // A reference into the map: for a new id this already inserts an empty pointer, which the
    // branch below fills.
    std::shared_ptr<Pendente>& p = m_tutti[id];
    if (!p) {
        // The envelope and its payload never change: read once.
        p = std::make_shared<Pendente>();
        p->id = id;
        p->tipo = r.value(QStringLiteral("tipo")).toString();
        p->host = r.value(QStringLiteral("host")).toString();
        p->busta = ArchivioPostino::daTesto(r.value(QStringLiteral("busta")));
        p->dati = m_protocollo.apri(p->busta, p->tipo);
        if (!r.value(QStringLiteral("firma_token")).isNull())
            p->firmaToken = r.value(QStringLiteral("firma_token")).toString();
        p->creato = r.value(QStringLiteral("creato")).toLongLong();
        p->scade = r.value(QStringLiteral("scade")).toLongLong();
    } else {
        // Takes the old state out of the count before the row replaces it; the +1 at the end puts
        // it back if still open. Open to open nets 0, open to closed nets -1.
        contaAperto(*p, -1);
    }
    if (!r.value(QStringLiteral("chiuso")).isNull()) {
        // A closed envelope is not closed again, so the answer already in memory is kept without
        // parsing it anew.
        if (!p->chiuso) {
            p->esito = ArchivioPostino::daTesto(r.value(QStringLiteral("esito")));
            p->da = r.value(QStringLiteral("da")).toString();
            p->chiuso = r.value(QStringLiteral("chiuso")).toLongLong();
        }
    } else {
        p->esito.reset();
        p->da.clear();
        p->chiuso.reset();
    }
    contaAperto(*p, +1);
    return p.get();
}

void Pendenti::dimenticaDallaCache(const QString& id)
{
    const auto it = m_tutti.find(id);
    if (it == m_tutti.end())
        return;
    // Must precede the erase, which may destroy the envelope being counted.
    contaAperto(**it, -1);
    m_tutti.erase(it);
}

Pendente* Pendenti::trova(const QString& id)
{
    if (m_archivio.condiviso()) {
        const auto r = m_archivio.riga(QStringLiteral("SELECT * FROM pendenti WHERE id = ?"), {id});
        if (!r) {
            // A row that is gone takes its cached copy with it, so pointers obtained earlier for
            // this id are no longer valid.
            dimenticaDallaCache(id);
            return nullptr;
        }
        return daRiga(*r);
    }
    const auto it = m_tutti.constFind(id);
    return it == m_tutti.cend() ? nullptr : it->get();
}

Pendente* Pendenti::aggiungi(Pendente pendente)
{
    const bool messo =
        m_archivio.cambiate(
            QStringLiteral("INSERT INTO pendenti (id, tipo, host, busta, firma_token, creato, scade)"
                           " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING"),
            {pendente.id, pendente.tipo, pendente.host, ArchivioPostino::testo(pendente.busta),
             pendente.firmaToken ? QVariant(*pendente.firmaToken) : QVariant(), pendente.creato,
             pendente.scade}) == 1;
    // No row inserted normally means the id is taken. After a rerun it may be our own first insert
    // that conflicts, so the stored row is compared before giving up.
    if (!messo &&
        !(m_archivio.rieseguito() &&
          rigaNostra(pendente.id, {{QStringLiteral("host"), pendente.host},
                                   {QStringLiteral("busta"), ArchivioPostino::testo(pendente.busta)},
                                   {QStringLiteral("creato"), pendente.creato}})))
        return nullptr;
    // A copy cached under this id from an earlier row would otherwise stay in the open count when
    // the insert replaces it.
    dimenticaDallaCache(pendente.id);
    auto p = std::make_shared<Pendente>(std::move(pendente));
    // Stays valid after the move into the map: the envelope lives behind a shared pointer and does
    // not move when the map grows.
    Pendente* riferimento = p.get();
    contaAperto(*p, +1);
    m_tutti.insert(p->id, std::move(p));
    return riferimento;
}

bool Pendenti::rigaNostra(const QString& id, const QVariantMap& valori)
{
    const auto r = m_archivio.riga(QStringLiteral("SELECT * FROM pendenti WHERE id = ?"), {id});
    if (!r)
        return false;
    // Compared as text, so a time matches whether the driver returns it as a number or as a
    // string.
    for (auto it = valori.cbegin(); it != valori.cend(); ++it)
        if (r->value(it.key()).toString() != it.value().toString())
            return false;
    return true;
}

bool Pendenti::chiudi(Pendente& pendente, Json esito, const QString& da, qint64 adesso, qint64 ultimoSeq)
{
    // The row decides, whatever the cache says. With `scade` 100 an answer at 99 is accepted and
    // one at 100 is not; scadi() takes rows from 100 on, so the two never claim the same moment.
    // An empty ledger counts as ending at 0.
    const bool chiuso =
        m_archivio.cambiate(QStringLiteral("UPDATE pendenti SET esito = ?, da = ?, chiuso = ?"
                                           " WHERE id = ? AND chiuso IS NULL AND scade > ?"
                                           " AND (SELECT COALESCE(MAX(seq), 0) FROM registro) = ?"),
                            {ArchivioPostino::testo(esito), da, adesso, pendente.id, adesso, ultimoSeq}) == 1;
    if (!chiuso && !(m_archivio.rieseguito() &&
                     rigaNostra(pendente.id, {{QStringLiteral("esito"), ArchivioPostino::testo(esito)},
                                              {QStringLiteral("da"), da},
                                              {QStringLiteral("chiuso"), adesso}})))
        return false;
    // While the envelope still reads as open: once `chiuso` is set this call would do nothing.
    contaAperto(pendente, -1);
    pendente.esito = std::move(esito);
    pendente.da = da;
    pendente.chiuso = adesso;
    return true;
}

QList<Pendente*> Pendenti::aperti()
{
    if (m_archivio.condiviso()) {
        // Rows opened elsewhere join the cache; cached ones closed elsewhere are read again.
        QSet<QString> apertiOra;
        for (const QVariantMap& r :
             m_archivio.righe(QStringLiteral("SELECT * FROM pendenti WHERE chiuso IS NULL")))
            apertiOra.insert(daRiga(r)->id);
        // Ids are gathered first because trova() may erase from the map being walked.
        QStringList daRileggere;
        for (const auto& p : std::as_const(m_tutti))
            if (p->aperto() && !apertiOra.contains(p->id))
                daRileggere.append(p->id);
        for (const QString& id : std::as_const(daRileggere))
            trova(id);
    }
    QList<Pendente*> lista;
    for (const auto& p : std::as_const(m_tutti))
        if (p->aperto())
            lista.append(p.get());
    // The map has no useful order, so the oldest come first by sorting; envelopes created at the
    // same time come in no fixed order.
    std::sort(lista.begin(), lista.end(),
              [](const Pendente* a, const Pendente* b) { return a->creato < b->creato; });
    return lista;
}

int Pendenti::apertiDi(const QString& host)
{
    if (!m_archivio.condiviso())
        return m_apertiPerHost.value(host);
    const auto r = m_archivio.riga(
        QStringLiteral("SELECT COUNT(*) AS n FROM pendenti WHERE host = ? AND chiuso IS NULL"), {host});
    return r ? r->value(QStringLiteral("n")).toInt() : 0;
}

QList<Pendente*> Pendenti::scadi(qint64 adesso)
{
    QList<Pendente*> scaduti;
    // Asked every second: on our own file, only when the cache says something is due.
    if (!m_archivio.condiviso() && std::none_of(m_tutti.cbegin(), m_tutti.cend(), [&](const auto& p) {
            return p->aperto() && adesso >= p->scade;
        }))
        return scaduti;
    const Json esito{{"scaduta", true}};
    // RETURNING lists just the rows this statement closed, so of several processes one alone
    // reports a given expiry.
    const auto righe = m_archivio.righe(QStringLiteral("UPDATE pendenti SET esito = ?, da = '', chiuso = ?"
                                                       " WHERE chiuso IS NULL AND scade <= ? RETURNING id"),
                                        {ArchivioPostino::testo(esito), adesso, adesso});
    for (const QVariantMap& r : righe) {
        const QString id = r.value(QStringLiteral("id")).toString();
        // On a shared database trova() brings the entry back already closed and the block below is
        // skipped; on our own file the cached entry is still open and is closed there.
        Pendente* p = m_archivio.condiviso() ? trova(id) : m_tutti.value(id).get();
        // The row may have been deleted between the update and this read.
        if (!p)
            continue;
        if (p->aperto()) {
            contaAperto(*p, -1);
            p->esito = esito;
            p->da.clear();
            p->chiuso = adesso;
        }
        scaduti.append(p);
    }
    return scaduti;
}

void Pendenti::dimentica(qint64 adesso, qint64 conserva)
{
    const qint64 limite = adesso - conserva;
    bool tolti = false;
    for (auto it = m_tutti.begin(); it != m_tutti.end();) {
        // With `adesso` 1000 and `conserva` 300 the limit is 700: closed at 699 is dropped, closed
        // at 700 stays. Open entries are never dropped here, so the count needs no change.
        if ((*it)->chiuso && *(*it)->chiuso < limite) {
            it = m_tutti.erase(it);
            tolti = true;
        } else {
            ++it;
        }
    }
    // On our own file nothing dropped from the cache means nothing to delete; a shared database
    // may hold closed rows this process never loaded.
    if (tolti || m_archivio.condiviso())
        m_archivio.esegui(QStringLiteral("DELETE FROM pendenti WHERE chiuso IS NOT NULL AND chiuso < ?"),
                          {limite});
}

} // namespace serrapasso
