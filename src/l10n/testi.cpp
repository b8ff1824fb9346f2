#include "testi.h"

namespace serrapasso {

namespace {

Testi italiano()
{
    Testi t;
    t.lingua = QStringLiteral("it");
    t.titolo = QStringLiteral("Serrapasso");
    Testi::Richiesta& r = t.richiesta;
    r.barra = QStringLiteral("Richiesta di una chiave");
    r.elencoNomi = QStringLiteral("Elenco dei nomi delle voci");
    r.chiestaDa = QStringLiteral("chiesta da Claude su ");
    r.progetto = QStringLiteral("progetto ");
    r.motivo = QStringLiteral("Motivo");
    r.sessione = QStringLiteral("Sessione");
    r.campi = QStringLiteral("Campi");
    r.token = QStringLiteral("Token");
    r.tokenValore = QStringLiteral("la richiesta dimostra di conoscere un token");
    r.scadeFra = QStringLiteral("Scade fra");
    r.tuttiICampi = QStringLiteral("tutti i campi personalizzati (");
    r.eAncora = QStringLiteral("; e ");
    r.soloNomi = QStringLiteral("Solo i nomi: ");
    r.soloNomiVoci =
        QStringLiteral(" voci, con i nomi dei loro campi e il dominio. Nessuna password né altro valore.");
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
    r.unOra = QStringLiteral("1 ora");
    r.ore = QStringLiteral(" ore");
    r.unGiorno = QStringLiteral("1 giorno");
    r.giorni = QStringLiteral(" giorni");
    return t;
}

Testi inglese()
{
    Testi t;
    t.lingua = QStringLiteral("en");
    t.titolo = QStringLiteral("Stonewake");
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
    r.unOra = QStringLiteral("1 hour");
    r.ore = QStringLiteral(" hours");
    r.unGiorno = QStringLiteral("1 day");
    r.giorni = QStringLiteral(" days");
    return t;
}

} // namespace

const Testi& Testi::di(const QString& lingua)
{
    static const Testi it = italiano();
    static const Testi en = inglese();
    return lingua == QLatin1String("it") ? it : en;
}

} // namespace serrapasso
