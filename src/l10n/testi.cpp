/*
 * Builds the card texts once for each language and hands out one shared, read-only copy of them.
 * Two builders each fill a whole Testi, and Testi::di picks between the two by language code. Many
 * texts are not sentences but pieces that stand around a value, so their spaces, brackets and
 * quotation marks matter as much as their words. Both builders set the same members and cut the
 * pieces at the same places, which lets one joining order serve both languages.
 */
#include "testi.h"

namespace serrapasso {

namespace {

// A member that gets no value here stays an empty QString and still compiles, so a text added to
// Testi needs a line here and another in inglese().
Testi italiano()
{
    Testi t;
    // The code of the texts held, not of the language asked for: di("fr") returns the English set,
    // whose lingua is "en".
    t.lingua = QStringLiteral("it");
    // The title differs between the two languages, so it cannot serve as a fixed identifier of the
    // application.
    t.titolo = QStringLiteral("Serrapasso");
    t.indietro = QStringLiteral("Indietro");
    // A reference into t, like q, s and a further down: filling it fills the object returned at
    // the end. With a plain copy these texts would be lost.
    Testi::Richiesta& r = t.richiesta;
    r.barra = QStringLiteral("Richiesta di una chiave");
    r.elencoNomi = QStringLiteral("Elenco dei nomi delle voci");
    // The space at the end belongs to the text, here and in "progetto ": a value follows directly,
    // and without the space the two words would run together.
    r.chiestaDa = QStringLiteral("chiesta da Claude su ");
    r.progetto = QStringLiteral("progetto ");
    r.motivo = QStringLiteral("Motivo");
    r.sessione = QStringLiteral("Sessione");
    r.campi = QStringLiteral("Campi");
    r.token = QStringLiteral("Token");
    r.tokenValore = QStringLiteral("la richiesta dimostra di conoscere un token");
    r.scadeFra = QStringLiteral("Scade fra");
    r.scaduta =
        QStringLiteral("Scaduta: non si può più approvare. Se serve ancora, l'agente la chiederà di nuovo.");
    // Opens a bracket that no text of this card closes, so the ")" has to be added after the list
    // of fields.
    r.tuttiICampi = QStringLiteral("tutti i campi personalizzati (");
    r.eAncora = QStringLiteral("; e ");
    // Stands before a count, with soloNomiVoci after it: with 12 items the two give "Solo i nomi:
    // 12 voci, con i nomi dei loro campi e il dominio."
    r.soloNomi = QStringLiteral("Solo i nomi: ");
    r.soloNomiVoci =
        QStringLiteral(" voci, con i nomi dei loro campi e il dominio. Nessuna password né altro valore.");
    // Adjacent literals are joined with nothing between them, so each piece but the last must end
    // with its own space. The same holds for the other split texts below.
    r.soloNomiTesto =
        QStringLiteral("Serve all'agente per sapere quale voce chiedere. Conviene dare un permesso lungo "
                       "con token: le ricerche dopo non ti disturbano, e lo revochi quando vuoi.");
    r.primaVolta = QStringLiteral("Prima volta: a cosa serve questa chiave");
    r.aCosaServe = QStringLiteral("A cosa serve questa chiave");
    r.soloRifiutare = QStringLiteral("Si può solo rifiutare.");
    r.limite = QStringLiteral("Limite della voce");
    r.unaVolta = QStringLiteral("Una volta");
    r.oppure = QStringLiteral("Oppure un permesso");
    r.questaSessione = QStringLiteral("Questa sessione");
    r.conToken = QStringLiteral("Con token");
    r.spiegaSessione = QStringLiteral(
        "Solo questa sessione di Claude la riceve, senza chiederti di nuovo, finché il permesso vale.");
    r.spiegaToken =
        QStringLiteral("Nasce un token che resta all'agente: chi lo conosce (anche un'altra sessione o uno "
                       "script) la riceve senza chiederti, finché il permesso vale o finché non lo "
                       "revochi.");
    r.approva = QStringLiteral("Approva: ");
    r.rifiuta = QStringLiteral("Rifiuta");
    r.sempre = QStringLiteral("sempre");
    // One hour and one day are whole texts with their number, because the noun changes in the
    // plural. The plural forms start with a space and follow a number: 8 and " ore" give "8 ore".
    r.unOra = QStringLiteral("1 ora");
    r.ore = QStringLiteral(" ore");
    r.unGiorno = QStringLiteral("1 giorno");
    r.giorni = QStringLiteral(" giorni");

    Testi::Raffica& q = t.raffica;
    q.barra = QStringLiteral("Richieste di una sessione");
    q.richiesteDa = QStringLiteral(" richieste da ");
    q.sessione = QStringLiteral("Sessione");
    q.scadeFra = QStringLiteral("La prima scade fra");
    // Speaks of the first request alone: its expiry does not close the card, since the others can
    // still be decided.
    q.scaduta = QStringLiteral("La prima è scaduta: decidi le altre, o lasciale scadere.");
    // Tells the user that one choice can have mixed results: a checked request whose item limit
    // forbids it is left pending, not refused. The wording has to change together with that rule.
    q.spiega = QStringLiteral("Le scelte valgono per le richieste spuntate. Ognuna riceve la sua risposta; "
                              "una che il limite della sua voce non ammette resta in attesa.");
    q.unaVolta = QStringLiteral("Una volta");
    // The duration is written into the text, unlike in salvaPer below, which leaves room for a
    // number. Another duration means editing this line and its English twin.
    q.sessione30 = QStringLiteral("30 min a questa sessione");
    q.rifiuta = QStringLiteral("Rifiuta");
    // A prefix, lower case and ending in a colon, to be followed by more text; the member of the
    // same name in the other cards is a full sentence.
    q.soloRifiutare = QStringLiteral("si può solo rifiutare: ");

    Testi::Store& s = t.store;
    s.barra = QStringLiteral("Salva nel vault");
    s.chiestoDa = QStringLiteral("chiesto da Claude su ");
    s.progetto = QStringLiteral("progetto ");
    s.raccolta = QStringLiteral("Raccolta");
    // Opens both the bracket and the quotation mark that chiestaDopo closes. Around a collection
    // called Prod the pair reads " (chiesta «Prod», che non c'è ancora)".
    s.chiestaPrima = QStringLiteral(" (chiesta «");
    s.chiestaDopo = QStringLiteral("», che non c'è ancora)");
    s.tipo = QStringLiteral("Tipo");
    s.notaSicura = QStringLiteral("nota sicura");
    s.login = QStringLiteral("voce con utente e password");
    s.nascosti = QStringLiteral("Campi nascosti e password");
    // Carries the closing bracket, so the opening one must come before the number. The amend
    // card's own byte text has no bracket, and the two cannot be swapped.
    s.byte = QStringLiteral(" byte)");
    s.utente = QStringLiteral("Utente");
    s.uri = QStringLiteral("Indirizzo");
    s.limite = QStringLiteral("Limite da mettere alla voce");
    s.motivo = QStringLiteral("Motivo");
    s.sessione = QStringLiteral("Sessione");
    s.scadeFra = QStringLiteral("Scade fra");
    s.scaduta =
        QStringLiteral("Scaduta: non si può più salvare. Se serve ancora, l'agente lo chiederà di nuovo.");
    s.noteVoce = QStringLiteral("Note della voce");
    s.sigillati = QStringLiteral(
        "I valori sono sigillati per questo dispositivo: il postino e gli altri dispositivi non li vedono. "
        "Salvando, questo dispositivo li scrive nel vault con la sua sessione, e la voce nuova entra subito "
        "nell'elenco dei nomi.");
    s.soloRifiutare = QStringLiteral("Da qui si può solo rifiutare.");
    s.salva = QStringLiteral("Salva nel vault");
    s.oppure = QStringLiteral("Oppure anche per i prossimi minuti");
    s.spiega = QStringLiteral(
        "Per una migrazione: le voci nuove che questa sessione manda in questa raccolta si salvano senza "
        "chiederti, da questo dispositivo, finché il permesso vale. Si conferma con l'impronta, e si revoca "
        "dai Permessi.");
    // Three pieces around two values, the minutes and the collection. With 15 and Prod they read
    // "Salva, e per 15 min questa sessione salva da sola in «Prod»".
    s.salvaPer = QStringLiteral("Salva, e per ");
    s.salvaPerMezzo = QStringLiteral(" min questa sessione salva da sola in «");
    s.salvaPerFine = QStringLiteral("»");
    s.rifiuta = QStringLiteral("Rifiuta");

    Testi::Amend& a = t.amend;
    a.barra = QStringLiteral("Modifica una voce esistente");
    a.chiestaDa = QStringLiteral("modifica chiesta da Claude su ");
    a.progetto = QStringLiteral("progetto ");
    a.spiega = QStringLiteral(
        "Questa voce esiste già: cambia solo quello elencato qui sotto, il resto resta com'è. I valori sono "
        "sigillati per questo dispositivo, e la modifica si conferma sempre con l'impronta.");
    a.raccolta = QStringLiteral("Raccolta");
    a.idVault = QStringLiteral("Id nel vault");
    a.cosaCambia = QStringLiteral("Cosa cambia");
    // Leaves its bracket open, to be closed after the size: with 20 bytes, "nuovo (20 byte" still
    // lacks its ")".
    a.nuovo = QStringLiteral("nuovo (");
    a.sostituisce = QStringLiteral("sostituisce il valore di adesso: ");
    // Has no bracket so that it fits both phrases above: after "nuovo (" one must be added, after
    // "sostituisce il valore di adesso: " none is wanted.
    a.byte = QStringLiteral(" byte");
    // Warns that new notes take the place of the old ones and are not appended to them.
    a.noteNuove = QStringLiteral("Note nuove (sostituiscono quelle di adesso)");
    a.motivo = QStringLiteral("Motivo");
    a.sessione = QStringLiteral("Sessione");
    a.scadeFra = QStringLiteral("Scade fra");
    a.scaduta =
        QStringLiteral("Scaduta: non si può più modificare. Se serve ancora, l'agente lo chiederà di nuovo.");
    a.soloRifiutare = QStringLiteral("Da qui si può solo rifiutare.");
    a.modifica = QStringLiteral("Modifica nel vault (con l'impronta)");
    a.rifiuta = QStringLiteral("Rifiuta");
    return t;
}

// Mirrors italiano() member by member. A translation may change the words but not what comes
// before or after a value, because the same member names are used for both languages.
Testi inglese()
{
    Testi t;
    t.lingua = QStringLiteral("en");
    t.titolo = QStringLiteral("Stonewake");
    t.indietro = QStringLiteral("Back");
    Testi::Richiesta& r = t.richiesta;
    r.barra = QStringLiteral("Key request");
    r.elencoNomi = QStringLiteral("List of item names");
    r.chiestaDa = QStringLiteral("requested by Claude on ");
    r.progetto = QStringLiteral("project ");
    r.motivo = QStringLiteral("Reason");
    r.sessione = QStringLiteral("Session");
    r.campi = QStringLiteral("Fields");
    r.token = QStringLiteral("Token");
    r.tokenValore = QStringLiteral("the request proves it knows a token");
    r.scadeFra = QStringLiteral("Expires in");
    r.scaduta = QStringLiteral(
        "Expired: it can no longer be approved. If it is still needed, the agent will ask again.");
    // The bracket stays open as in the Italian text, so the ")" added after the list suits both.
    r.tuttiICampi = QStringLiteral("all custom fields (");
    r.eAncora = QStringLiteral("; and ");
    r.soloNomi = QStringLiteral("Names only: ");
    r.soloNomiVoci =
        QStringLiteral(" items, with their field names and domain. No passwords and no other values.");
    r.soloNomiTesto =
        QStringLiteral("The agent needs this to know which item to ask for. A long token permission is "
                       "worth it: later searches won't bother you, and you can revoke it whenever you "
                       "like.");
    r.primaVolta = QStringLiteral("First time: what this key is for");
    r.aCosaServe = QStringLiteral("What this key is for");
    r.soloRifiutare = QStringLiteral("You can only deny it.");
    r.limite = QStringLiteral("Limit for this item");
    r.unaVolta = QStringLiteral("Once");
    r.oppure = QStringLiteral("Or grant a permission");
    r.questaSessione = QStringLiteral("This session");
    r.conToken = QStringLiteral("With a token");
    r.spiegaSessione = QStringLiteral(
        "Only this Claude session gets it, without asking you again, for as long as the permission lasts.");
    r.spiegaToken =
        QStringLiteral("A token is created and stays with the agent: whoever knows it (another session, or "
                       "a script) gets the key without asking you, until the permission expires or you "
                       "revoke it.");
    r.approva = QStringLiteral("Approve: ");
    r.rifiuta = QStringLiteral("Deny");
    r.sempre = QStringLiteral("always");
    // Singular and plural are kept apart here too: "1 hour" is complete, while " hours" needs a
    // number before it, as in "8 hours".
    r.unOra = QStringLiteral("1 hour");
    r.ore = QStringLiteral(" hours");
    r.unGiorno = QStringLiteral("1 day");
    r.giorni = QStringLiteral(" days");

    Testi::Raffica& q = t.raffica;
    q.barra = QStringLiteral("Requests from one session");
    q.richiesteDa = QStringLiteral(" requests from ");
    q.sessione = QStringLiteral("Session");
    q.scadeFra = QStringLiteral("The first expires in");
    q.scaduta = QStringLiteral("The first has expired: decide the others, or let them expire.");
    q.spiega =
        QStringLiteral("The choices apply to the checked requests. Each gets its own answer; one whose "
                       "item limit does not allow the choice stays pending.");
    q.unaVolta = QStringLiteral("Once");
    // Must name the same duration as the Italian text, since the number is part of both.
    q.sessione30 = QStringLiteral("30 min for this session");
    q.rifiuta = QStringLiteral("Deny");
    q.soloRifiutare = QStringLiteral("can only be denied: ");

    Testi::Store& s = t.store;
    s.barra = QStringLiteral("Store in vault");
    s.chiestoDa = QStringLiteral("requested by Claude on ");
    s.progetto = QStringLiteral("project ");
    s.raccolta = QStringLiteral("Collection");
    // The curly quotation mark opened here is closed at the start of chiestaDopo. Keeping the
    // marks inside the texts lets each language use its own style.
    s.chiestaPrima = QStringLiteral(" (asked for “");
    s.chiestaDopo = QStringLiteral("”, which does not exist yet)");
    s.tipo = QStringLiteral("Type");
    s.notaSicura = QStringLiteral("secure note");
    s.login = QStringLiteral("login item (username and password)");
    s.nascosti = QStringLiteral("Hidden fields and password");
    s.byte = QStringLiteral(" bytes)");
    s.utente = QStringLiteral("Username");
    s.uri = QStringLiteral("URI");
    s.limite = QStringLiteral("Limit to set on this item");
    s.motivo = QStringLiteral("Reason");
    s.sessione = QStringLiteral("Session");
    s.scadeFra = QStringLiteral("Expires in");
    s.scaduta = QStringLiteral(
        "Expired: it can no longer be saved. If it is still needed, the agent will ask again.");
    s.noteVoce = QStringLiteral("Item notes");
    s.sigillati = QStringLiteral(
        "The values are sealed for this device: the postman and the other devices cannot read them. Saving "
        "writes them into the vault with this device's session, and the new item joins the list of names "
        "right away.");
    s.soloRifiutare = QStringLiteral("From here you can only deny it.");
    s.salva = QStringLiteral("Save to vault");
    s.oppure = QStringLiteral("Or also for the next minutes");
    s.spiega = QStringLiteral(
        "For a migration: new items this session sends to this collection get saved without asking you, from "
        "this device, while the permission lasts. Confirmed with your fingerprint, revoked from "
        "Permissions.");
    // The order of the values is fixed, minutes first and collection second, so the English
    // sentence is built around it: "Save, and for 15 min let this session save on its own into
    // “Prod”".
    s.salvaPer = QStringLiteral("Save, and for ");
    s.salvaPerMezzo = QStringLiteral(" min let this session save on its own into “");
    s.salvaPerFine = QStringLiteral("”");
    s.rifiuta = QStringLiteral("Deny");

    Testi::Amend& a = t.amend;
    a.barra = QStringLiteral("Modify an existing item");
    a.chiestaDa = QStringLiteral("modification requested by Claude on ");
    a.progetto = QStringLiteral("project ");
    a.spiega = QStringLiteral("This item already exists: only what is listed below changes, the rest stays "
                              "as it is. The values are "
                              "sealed for this device, and the change always asks for your fingerprint.");
    a.raccolta = QStringLiteral("Collection");
    a.idVault = QStringLiteral("Vault id");
    a.cosaCambia = QStringLiteral("What changes");
    // Pairs with byte below as in Italian: "new (20 bytes" still needs its closing bracket,
    // "replaces the current value: 20 bytes" does not.
    a.nuovo = QStringLiteral("new (");
    a.sostituisce = QStringLiteral("replaces the current value: ");
    a.byte = QStringLiteral(" bytes");
    a.noteNuove = QStringLiteral("New notes (replace the current ones)");
    a.motivo = QStringLiteral("Reason");
    a.sessione = QStringLiteral("Session");
    a.scadeFra = QStringLiteral("Expires in");
    a.scaduta = QStringLiteral(
        "Expired: it can no longer be changed. If it is still needed, the agent will ask again.");
    a.soloRifiutare = QStringLiteral("From here you can only deny it.");
    a.modifica = QStringLiteral("Modify in vault (fingerprint)");
    a.rifiuta = QStringLiteral("Deny");
    return t;
}

} // namespace

// The comparison is exact: "IT" or "it-CH" would get English. Pass the result of linguaScelta,
// which has already reduced such codes to "it".
const Testi& Testi::di(const QString& lingua)
{
    // Both sets are built on the first call, whichever language is asked for, and C++ guarantees
    // that this happens once even with several threads. Later calls only compare the code, and the
    // reference returned stays valid until the statics are destroyed at program exit.
    static const Testi it = italiano();
    static const Testi en = inglese();
    return lingua == QLatin1String("it") ? it : en;
}

} // namespace serrapasso
