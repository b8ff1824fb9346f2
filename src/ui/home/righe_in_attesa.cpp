/*
 * Turns what waits in one engine into plain text rows for the pending list, with no widget
 * involved. righeInAttesa walks the engine's collections, sorts the ones that expire, folds the
 * requests of a burst together and hands each item to the builder for its kind. The builders take
 * the item and the group's Stato, keep nothing between calls and return a finished RigaInAttesa.
 * Names and reasons go through nome and motivo on the way, so their length limits are set in one
 * place.
 */
#include "righe_in_attesa.h"

#include "app_stato/raffiche.h"
#include "app_stato/testo_semplice.h"
#include "core/motore/descrivi_azione.h"

#include <algorithm>
#include <QHash>
#include <QSet>

namespace serrapasso {

namespace {

// Item names, host names and reasons come from agents and other people.
constexpr qsizetype massimoNome = 80;
// Also caps the description of a proposal's first action and the joined list of names in a burst's
// row.
constexpr qsizetype massimoMotivo = 200;

QString nome(const QString& testo)
{
    return testoSemplice(testo, massimoNome);
}

QString motivo(const QString& testo)
{
    return testoSemplice(testo, massimoMotivo);
}

// The list borrows: it holds pointers to the map's own values, so it is good only while that map
// lives unchanged. The stable sort keeps items with the same expiry in the map's order, so rows
// don't swap places between two redraws.
template <typename T> QList<const T*> perScadenza(const MappaOrdinata<QString, T>& mappa)
{
    QList<const T*> voci;
    for (const auto& [id, voce] : mappa)
        voci.append(&voce);
    std::stable_sort(voci.begin(), voci.end(), [](const T* a, const T* b) { return a->scade < b->scade; });
    return voci;
}

// Tells which fields change, not their new values: the password is only tested for presence. The
// fixed names come first, then the announced custom fields, so a new user name, a new password and
// a field "pin" give "username, password, pin". An amend that touches none of them gives an empty
// list.
QStringList campiDaModificare(const VoceDaModificare& m)
{
    QStringList nomi;
    if (m.utente)
        nomi.append(QStringLiteral("username"));
    if (m.passwordByte)
        nomi.append(QStringLiteral("password"));
    if (m.uri)
        nomi.append(QStringLiteral("uri"));
    if (m.note)
        nomi.append(QStringLiteral("notes"));
    for (const CampoAnnunciato& c : m.campi)
        nomi.append(nome(c.nome));
    return nomi;
}

} // namespace

RigaInAttesa rigaProposta(const Proposta& p, const Stato& stato)
{
    // The initialiser goes by position: tipo, id, icona, then titolo, sottotitolo and evidenza
    // left empty, then conferma. The other builders do the same, so a field added to or moved in
    // RigaInAttesa must be followed in all of them.
    RigaInAttesa r{QStringLiteral("proposta"), p.id, QStringLiteral("proposta"), {}, {}, {}, false};
    // Anything but an array counts as zero, which also keeps at(0) below from being reached. One
    // action reads "una modifica", three read "3 modifiche", none reads "0 modifiche".
    const qsizetype quante = p.azioni.is_array() ? static_cast<qsizetype>(p.azioni.size()) : 0;
    r.titolo = QStringLiteral("Claude propone: ") +
               (quante == 1 ? QStringLiteral("una modifica")
                            : QString::number(quante) + QStringLiteral(" modifiche")) +
               QStringLiteral(" al gruppo");
    // Only the first action is described; the others show just as the count in the title.
    const QString prima = quante > 0 ? descriviAzione(p.azioni.at(0), stato) : QString();
    r.sottotitolo = motivo(p.motivo) + u'\n' + testoSemplice(prima, massimoMotivo);
    r.evidenza = QStringLiteral("contenitore-terziario");
    return r;
}

// puoConfermare is handed in because the engine decides it, and this builder sees only the item
// and the Stato.
RigaInAttesa rigaAbbinamento(const Abbinamento& a, const Stato& stato, bool puoConfermare)
{
    RigaInAttesa r{QStringLiteral("abbinamento"),
                   a.id,
                   a.host() ? QStringLiteral("computer") : QStringLiteral("telefono"),
                   {},
                   {},
                   {},
                   false};
    r.titolo = (a.host() ? QStringLiteral("Nuovo computer") : QStringLiteral("Nuovo dispositivo")) +
               QStringLiteral(": ") + nome(a.nome);
    // Stays when the pairing names no person: the new device then goes to whoever confirms it.
    QString di = QStringLiteral("di chi conferma");
    if (a.persona) {
        di = QStringLiteral("di ") + nome(nomePersona(stato, *a.persona));
        // The pairing can name someone the group's state doesn't hold yet; the row says so, to
        // make the person who confirms look twice.
        if (!stato.persona(*a.persona))
            di += QStringLiteral(" (persona non ancora nel gruppo!)");
    }
    // Never the new key's code: the person must read it on the new screen.
    r.sottotitolo = di + QStringLiteral("\nCodice del gruppo ") +
                    (a.codiceGruppo.isEmpty() ? QStringLiteral("—") : a.codiceGruppo) +
                    QStringLiteral(" · per confermare scegli il codice che mostra il nuovo ") +
                    (a.host() ? QStringLiteral("computer") : QStringLiteral("dispositivo"));
    r.conferma = puoConfermare;
    return r;
}

RigaInAttesa rigaAmend(const AmendInArrivo& a, const Stato& stato)
{
    RigaInAttesa r{QStringLiteral("amend"), a.id, QStringLiteral("modifica"), {}, {}, {}, false};
    // The name that came with the item wins; the state is asked only when that name is empty.
    const QString host = a.hostNome.isEmpty() ? nomeHost(stato, a.host) : a.hostNome;
    r.titolo = QStringLiteral("Da MODIFICARE nel vault: «") + nome(a.modifica.nome) +
               QStringLiteral("» da ") + nome(host);
    QString resto = campiDaModificare(a.modifica).join(QStringLiteral(", "));
    if (a.errore)
        resto += QStringLiteral(" · ") + *a.errore;
    r.sottotitolo = motivo(a.motivo) + u'\n' + resto;
    // Stands out only when the sigillo is there, no error is set and the entry was found. If one
    // of the three fails, the row is still listed, but plain.
    if (a.sigillo && !a.errore && a.voceTrovata)
        r.evidenza = QStringLiteral("contenitore-terziario");
    return r;
}

RigaInAttesa rigaStore(const StoreInArrivo& s, const Stato& stato)
{
    // Picks both the full icon and the highlight, so the two can't disagree. Unlike an amend, a
    // store has no existing entry to find.
    const bool evidente = s.sigillo && !s.errore;
    RigaInAttesa r{QStringLiteral("store"),
                   s.id,
                   evidente ? QStringLiteral("salva-pieno") : QStringLiteral("salva"),
                   {},
                   {},
                   {},
                   false};
    const QString host = s.hostNome.isEmpty() ? nomeHost(stato, s.host) : s.hostNome;
    r.titolo =
        QStringLiteral("Da salvare nel vault: «") + nome(s.voce.nome) + QStringLiteral("» da ") + nome(host);
    QString resto = QStringLiteral("raccolta ") + nome(s.raccolta);
    // Note and error are independent: with both set, the note comes first and the error after it.
    if (s.nota)
        resto += QStringLiteral(" · ") + *s.nota;
    if (s.errore)
        resto += QStringLiteral(" · ") + *s.errore;
    r.sottotitolo = motivo(s.motivo) + u'\n' + resto;
    if (evidente)
        r.evidenza = QStringLiteral("contenitore-secondario");
    return r;
}

RigaInAttesa rigaRichiesta(const RichiestaInArrivo& q, const Stato& stato)
{
    RigaInAttesa r{QStringLiteral("richiesta"),
                   q.id,
                   q.errore ? QStringLiteral("avviso") : QStringLiteral("chiave"),
                   {},
                   {},
                   {},
                   false};
    const QString host = nome(q.hostNome.isEmpty() ? nomeHost(stato, q.host) : q.hostNome);
    // A request for names only has no single entry to show, so its title speaks of the list.
    // Otherwise the name of the entry found is preferred to the one the agent asked for.
    if (q.soloNomi())
        r.titolo = QStringLiteral("Elenco dei nomi delle voci per ") + host;
    else
        r.titolo = QStringLiteral("«") + nome(q.voceTrovata ? q.voceTrovata->nome : q.voce) +
                   QStringLiteral("» per ") + host;
    QString resto = nome(q.etichetta);
    if (const std::optional<QString> progetto = q.progetto())
        resto += QStringLiteral(" · progetto ") + nome(*progetto);
    r.sottotitolo = motivo(q.motivo) + u'\n' + resto;
    return r;
}

// The list must not be empty and must hold no null pointer: front() and the loop dereference
// without checking. Host and label are taken from the first request for the whole burst.
RigaInAttesa rigaRaffica(const QList<const RichiestaInArrivo*>& richieste, const Stato& stato)
{
    const RichiestaInArrivo& prima = *richieste.front();
    RigaInAttesa r{QStringLiteral("raffica"), prima.id, QStringLiteral("elenco-fatto"), {}, {}, {}, false};
    const QString host = nome(prima.hostNome.isEmpty() ? nomeHost(stato, prima.host) : prima.hostNome);
    r.titolo = QString::number(richieste.size()) + QStringLiteral(" richieste da ") + host;
    QStringList voci;
    for (const RichiestaInArrivo* q : richieste)
        voci.append(q->soloNomi()
                        ? QStringLiteral("elenco dei nomi")
                        : QStringLiteral("«") + nome(q->voceTrovata ? q->voceTrovata->nome : q->voce) +
                              QStringLiteral("»"));
    // Each name is capped already, but the joined text needs its own limit: three names of 80
    // characters pass 200 on their own.
    r.sottotitolo =
        testoSemplice(voci.join(QStringLiteral(", ")), massimoMotivo) + u'\n' + nome(prima.etichetta);
    r.evidenza = QStringLiteral("contenitore-secondario");
    return r;
}

QString testoNessunaRichiesta(bool titolare)
{
    QString testo =
        QStringLiteral("Nessuna richiesta in attesa.\nQuando un agente chiede una chiave che puoi "
                       "approvare, arriva qui e come notifica.");
    if (!titolare)
        testo += QStringLiteral("\nTi arrivano solo le richieste dei tuoi progetti.");
    return testo;
}

QList<RigaInAttesa> righeInAttesa(const Motore& motore)
{
    const Stato& stato = motore.stato();
    QList<RigaInAttesa> righe;
    // Proposals and pairings keep the engine's order; they are not sorted by expiry like the kinds
    // that follow.
    for (const auto& [id, p] : motore.proposte())
        righe.append(rigaProposta(p, stato));
    for (const auto& [id, a] : motore.abbinamenti())
        righe.append(rigaAbbinamento(a, stato, motore.puoConfermare(a)));
    for (const AmendInArrivo* a : perScadenza(motore.amend()))
        righe.append(rigaAmend(*a, stato));
    for (const StoreInArrivo* s : perScadenza(motore.store()))
        righe.append(rigaStore(*s, stato));
    // A burst's row stands where its earliest request would.
    QHash<QString, QList<const RichiestaInArrivo*>> perRaffica;
    // Groups the requests under the key that chiaveRaffica(*q) gives below; both must yield the
    // same text for a request to find its burst. rigaRaffica dereferences these pointers, so the
    // ids listed by raffiche have to be present in richieste().
    for (const Raffica& raffica : raffiche(motore))
        for (const QString& id : raffica.ids)
            perRaffica[chiaveRaffica(raffica.host, raffica.sessione)].append(motore.richieste().trova(id));
    QSet<QString> mostrate;
    // Walks the requests by expiry; the first one met of a burst places the whole row and the rest
    // are skipped. With A, B and C expiring in that order and A and C in one burst, the result is
    // the burst's row, then B.
    for (const RichiestaInArrivo* q : perScadenza(motore.richieste())) {
        const QString chiave = chiaveRaffica(*q);
        const auto raffica = perRaffica.constFind(chiave);
        if (raffica == perRaffica.cend())
            righe.append(rigaRichiesta(*q, stato));
        else if (!mostrate.contains(chiave)) {
            mostrate.insert(chiave);
            righe.append(rigaRaffica(*raffica, stato));
        }
    }
    return righe;
}

} // namespace serrapasso
