/*
 * Turns waiting items (requests, bursts, stores, amendments, proposals, pairings) into the words
 * and buttons of a notification. Each builder starts from a fresh TestoNotifica, reads the item
 * and the ContestoNotifica, and returns the result by value, so no state is shared between calls.
 * The key identifies the notification, while the action strings join a verb and an id with "|" for
 * whoever handles the click. The ledger in the context may be null, and the builders that read it
 * check it first. Small helpers clean and frame the text before it is joined.
 */
#include "testi_notifiche.h"

#include "app_stato/nomi_visibili.h"
#include "app_stato/raffiche.h"
#include "app_stato/testo_semplice.h"
#include "core/motore/descrivi_azione.h"
#include "core/stato/scelta.h"

#include <QDateTime>

namespace serrapasso {

namespace {

// Returns an empty string without an error, so callers can append the result unconditionally. The
// leading line break keeps a warning on a line of its own.
QString avviso(const std::optional<QString>& errore)
{
    return errore ? QStringLiteral("\n\u26A0\uFE0F ") + testoSemplice(*errore) : QString();
}

QString host(const QString& nome, const QString& pub, const ContestoNotifica& c)
{
    // The name carried by the item wins. The ledger is asked by key only when that name is empty
    // and a ledger is present; with neither, the empty name goes on as it is.
    return testoSemplice(nome.isEmpty() && c.stato ? nomeHost(*c.stato, pub) : nome, 80);
}

QString nome(const QString& testo)
{
    return QStringLiteral("«") + testoSemplice(testo, 80) + QStringLiteral("»");
}

// Notifications show on lock screens and stay in histories: only the notes' first line, short.
QString primaRiga(const QString& note)
{
    return testoSemplice(note.trimmed().section(u'\n', 0, 0), 80);
}

} // namespace

QString prefissoGruppo(const QString& nomeGruppo)
{
    // The blank after the bracket belongs to the prefix, so titles join it directly: "Casa" gives
    // "[Casa] ".
    return u'[' + testoSemplice(nomeGruppo, 60) + QStringLiteral("] ");
}

QString oraNotifica(std::optional<qint64> secondo)
{
    // Tests for presence, not for zero: second 0 is a real time and gets formatted.
    if (!secondo)
        return QStringLiteral("—");
    // Only hours and minutes are kept, so a time tomorrow reads like the same time today.
    return QDateTime::fromSecsSinceEpoch(*secondo).toString(QStringLiteral("HH:mm"));
}

TestoNotifica notificaRichiesta(const RichiestaInArrivo& r, const ContestoNotifica& c)
{
    TestoNotifica n;
    // The bare id is the key here; the other kinds put a word such as "store:" or "amend:" before
    // theirs, which keeps the keys apart.
    n.chiave = r.id;
    n.critica = true;
    n.predefinita = QStringLiteral("apri|") + r.id;
    const QString chi = host(r.hostNome, r.host, c);
    // A request for names alone has no single entry to quote, so its title says what list is
    // wanted instead.
    if (r.soloNomi())
        n.titolo = c.prefisso + QStringLiteral("Elenco dei nomi delle voci per ") + chi;
    else
        n.titolo =
            c.prefisso + nome(r.voceTrovata ? r.voceTrovata->nome : r.voce) + QStringLiteral(" per ") + chi;
    n.corpo = testoSemplice(r.motivo);
    // With an error the warning takes the place of the session and note lines.
    if (r.errore) {
        n.corpo += avviso(r.errore);
    } else {
        n.corpo += QStringLiteral("\nSessione: ") + testoSemplice(r.etichetta, 80);
        // The note is shown only for a new entry. The trimmed check keeps the label from standing
        // there with nothing after it.
        if (r.nuovaVoce && r.voceTrovata && r.voceTrovata->note && !r.voceTrovata->note->trimmed().isEmpty())
            n.corpo += QStringLiteral("\nA cosa serve: ") + primaRiga(*r.voceTrovata->note);
    }
    // "Una volta" and "Rifiuta" first: a server that shows three buttons keeps both.
    const FattiRichiesta fatti{r.errore, r.limite, r.campi, c.adesso};
    // Appends two strings, the action and its label, because azioni is a flat list of pairs. An
    // unknown id, or a choice that ammessa turns down for these facts, adds nothing: for request
    // "r7", "una-volta" becomes "una-volta|r7" followed by its label.
    const auto offri = [&](const QString& id) {
        const SceltaNotifica* s = sceltaNotifica(id);
        if (s && ammessa(s->scelta, fatti))
            n.azioni << QString(s->id) + u'|' + r.id << s->etichetta;
    };
    offri(QStringLiteral("una-volta"));
    // Added without asking ammessa, so refusing stays possible when neither grant is offered.
    n.azioni << QStringLiteral("rifiuta|") + r.id << QStringLiteral("Rifiuta");
    offri(QStringLiteral("sessione-30"));
    n.azioni << QStringLiteral("apri|") + r.id << QStringLiteral("Dettagli");
    return n;
}

QString chiaveNotificaRaffica(const QString& host, const QString& sessione)
{
    // Depends on host and session alone, so the key stays the same while requests join or leave
    // the burst.
    return QStringLiteral("raffica:") + chiaveRaffica(host, sessione);
}

TestoNotifica notificaRaffica(const QList<const RichiestaInArrivo*>& richieste, const ContestoNotifica& c)
{
    TestoNotifica n;
    // An empty list gives a blank notification with an empty key; front() below needs at least one
    // element.
    if (richieste.isEmpty())
        return n;
    // The first request supplies the host, session and label for the whole burst, and its id goes
    // into the action strings. The ids of all listed requests travel in elenco.
    const RichiestaInArrivo& prima = *richieste.front();
    const QString chiave = prima.id;
    n.chiave = chiaveNotificaRaffica(prima.host, prima.sessione);
    n.critica = true;
    n.titolo = c.prefisso + QString::number(richieste.size()) + QStringLiteral(" richieste da ") +
               host(prima.hostNome, prima.host, c);
    QStringList righe;
    // One flag is an "all", so it starts true; the other is an "at least one", so it starts false.
    // With three requests, two admitting "una-volta" and two admitting "sessione-30", "Tutte una
    // volta" is offered and "Tutte 30 min" is not.
    bool tutteSessione = true;
    bool qualcunaUnaVolta = false;
    const Scelta unaVolta{QStringLiteral("una-volta"), std::nullopt};
    const SceltaNotifica* trenta = sceltaNotifica(QStringLiteral("sessione-30"));
    for (const RichiestaInArrivo* r : richieste) {
        n.elenco.append(r->id);
        const QString cosa = r->soloNomi() ? QStringLiteral("«elenco dei nomi»")
                                           : nome(r->voceTrovata ? r->voceTrovata->nome : r->voce);
        QString riga = cosa + QStringLiteral(" · ") + testoSemplice(r->campi.join(QStringLiteral(", ")), 80);
        if (r->errore)
            riga += QStringLiteral(" \u26A0\uFE0F");
        righe.append(riga);
        const FattiRichiesta fatti{r->errore, r->limite, r->campi, c.adesso};
        qualcunaUnaVolta = qualcunaUnaVolta || ammessa(unaVolta, fatti);
        // A missing "sessione-30" choice makes this false, and the null pointer is not read.
        tutteSessione = tutteSessione && trenta && ammessa(trenta->scelta, fatti);
    }
    n.corpo = righe.join(u'\n') + QStringLiteral("\nSessione: ") + testoSemplice(prima.etichetta, 80);
    n.predefinita = QStringLiteral("apri-tutte|") + chiave;
    if (qualcunaUnaVolta)
        n.azioni << QStringLiteral("tutte-una-volta|") + chiave << QStringLiteral("Tutte una volta");
    n.azioni << QStringLiteral("tutte-rifiuta|") + chiave << QStringLiteral("Rifiuta tutte");
    if (tutteSessione)
        n.azioni << QStringLiteral("tutte-sessione-30|") + chiave << QStringLiteral("Tutte 30 min");
    n.azioni << QStringLiteral("apri-tutte|") + chiave << QStringLiteral("Dettagli");
    return n;
}

TestoNotifica promemoria(TestoNotifica n)
{
    // The parameter is a copy, so the caller's notification keeps its body. Key and actions stay
    // equal to the first showing.
    n.corpo = QStringLiteral("Ancora in attesa\n") + n.corpo;
    return n;
}

TestoNotifica notificaStore(const StoreInArrivo& s, const ContestoNotifica& c)
{
    TestoNotifica n;
    n.chiave = QStringLiteral("store:") + s.id;
    n.critica = true;
    n.predefinita = QStringLiteral("store|") + s.id;
    // Reuses predefinita, which must be set before this line: the button and a click on the body
    // do the same thing.
    n.azioni = QStringList{n.predefinita, QStringLiteral("Apri")};
    n.titolo = c.prefisso + QStringLiteral("Da salvare nel vault: ") + nome(s.voce.nome) +
               QStringLiteral(" da ") + host(s.hostNome, s.host, c);
    QStringList campi;
    // Fields are listed by name and size, without their values, as in "utente (5 byte), password
    // (16 byte)".
    for (const CampoAnnunciato& campo : s.voce.campi)
        campi << testoSemplice(campo.nome, 60) + QStringLiteral(" (") + QString::number(campo.byte) +
                     QStringLiteral(" byte)");
    // Tests whether a length is given, so an announced length of 0 is still listed.
    if (s.voce.passwordByte)
        campi << QStringLiteral("password (") + QString::number(*s.voce.passwordByte) +
                     QStringLiteral(" byte)");
    n.corpo = testoSemplice(s.motivo) + QStringLiteral("\nraccolta ") + testoSemplice(s.voce.raccolta, 80);
    if (!campi.isEmpty())
        n.corpo += QStringLiteral(" · ") + campi.join(QStringLiteral(", "));
    n.corpo += avviso(s.errore);
    return n;
}

TestoNotifica notificaAmend(const AmendInArrivo& a, const ContestoNotifica& c)
{
    TestoNotifica n;
    n.chiave = QStringLiteral("amend:") + a.id;
    n.critica = true;
    n.predefinita = QStringLiteral("amend|") + a.id;
    n.azioni = QStringList{n.predefinita, QStringLiteral("Apri")};
    // The name of the entry that was found comes first; the one written in the change serves only
    // when none was found.
    n.titolo = c.prefisso + QStringLiteral("Da MODIFICARE nel vault: ") +
               nome(a.voceTrovata ? a.voceTrovata->nome : a.modifica.nome) + QStringLiteral(" da ") +
               host(a.hostNome, a.host, c);
    QStringList cambi;
    // A field with an earlier value is marked as replaced, one without as new. The values
    // themselves stay out of the text.
    for (const Differenza& d : a.differenze)
        cambi << testoSemplice(d.campo, 60) +
                     (d.prima ? QStringLiteral(" (sostituisce)") : QStringLiteral(" (nuovo)"));
    n.corpo = testoSemplice(a.motivo) + u'\n' + cambi.join(QStringLiteral(", ")) + avviso(a.errore);
    return n;
}

TestoNotifica notificaProposta(const Proposta& p, const ContestoNotifica& c)
{
    TestoNotifica n;
    n.chiave = QStringLiteral("prop:") + p.id;
    n.predefinita = QStringLiteral("proposta|") + p.id;
    n.azioni = QStringList{n.predefinita, QStringLiteral("Apri")};
    // Anything but an array counts as 0. The number also picks the wording: 1 gives "una
    // modifica", 3 gives "3 modifiche".
    const qsizetype quante = p.azioni.is_array() ? static_cast<qsizetype>(p.azioni.size()) : 0;
    n.titolo = c.prefisso + QStringLiteral("Claude propone ") +
               (quante == 1 ? QStringLiteral("una modifica")
                            : QString::number(quante) + QStringLiteral(" modifiche")) +
               QStringLiteral(" al gruppo");
    QStringList righe;
    // Describing an action needs the ledger. Without it the title still gives the count, and the
    // body holds only the reason.
    if (c.stato && p.azioni.is_array())
        for (const Json& azione : p.azioni)
            righe << QStringLiteral("• ") + testoSemplice(descriviAzione(azione, *c.stato), 160);
    n.corpo = testoSemplice(p.motivo) + u'\n' + righe.join(u'\n');
    return n;
}

TestoNotifica notificaAbbinamento(const Abbinamento& a, const ContestoNotifica& c)
{
    TestoNotifica n;
    // The key is built on pub, while the code buttons below carry id.
    n.chiave = QStringLiteral("abb:") + a.pub;
    n.predefinita = QStringLiteral("app");
    // Number matching: the new key's code among two decoys, never one button
    // that a habit can press for a pairing nobody started.
    for (const QString& codice : a.scelte)
        n.azioni << QStringLiteral("abbina|") + a.id + u'|' + codice << testoSemplice(codice, 40);
    // Same action as the click on the body: it decides nothing about the pairing.
    n.azioni << QStringLiteral("app") << QStringLiteral("Apri");
    n.titolo = c.prefisso + QStringLiteral("Nuovo ") +
               (a.host() ? QStringLiteral("computer (agente)") : QStringLiteral("dispositivo")) +
               QStringLiteral(": ") + testoSemplice(a.nome, 80);
    if (a.persona)
        n.titolo += QStringLiteral(" (di ") + testoSemplice(*a.persona, 80) + u')';
    n.corpo = QStringLiteral("Scegli il codice che mostra ") + testoSemplice(a.nome, 80) +
              QStringLiteral(". Se nessuno sta abbinando, non scegliere nulla.");
    // The group's code from this device's own fold, never from the relay: the
    // newcomer checks it against what it was shown.
    if (c.stato && c.stato->chiaveGenesi())
        n.corpo += QStringLiteral("\nCodice del gruppo ") +
                   c.stato->protocollo().codiceAbbinamento(*c.stato->chiaveGenesi());
    return n;
}

TestoNotifica notificaAbbinamentiRaccolti(qsizetype quanti)
{
    TestoNotifica n;
    // A fixed key, with no id in it, so a later call with another count addresses the same
    // notification.
    n.chiave = QStringLiteral("abb:raccolti");
    n.predefinita = QStringLiteral("app");
    n.azioni = QStringList{QStringLiteral("app"), QStringLiteral("Apri")};
    n.titolo = QString::number(quanti) + QStringLiteral(" abbinamenti in attesa");
    n.corpo = QStringLiteral("Tanti in poco tempo: controllali dalla finestra, e per ciascuno scegli il "
                             "codice che mostra il nuovo dispositivo. Se nessuno sta abbinando, non "
                             "sceglierne nessuno.");
    return n;
}

TestoNotifica notificaAutomatica(const StoreInArrivo& s, const Permesso& permesso, const ContestoNotifica& c)
{
    // Reports something already saved, so it offers no buttons and leaves critica false; a click
    // on the body is its one action.
    TestoNotifica n;
    n.chiave = QStringLiteral("auto:") + s.id;
    n.predefinita = QStringLiteral("app");
    n.titolo = c.prefisso + QStringLiteral("Salvata da sola: ") + nome(s.voce.nome);
    n.corpo = QStringLiteral("in ") + nome(s.raccolta) +
              QStringLiteral(", per il permesso di store dato a questa sessione (fino alle ") +
              oraNotifica(permesso.scade) + u')';
    return n;
}

} // namespace serrapasso
