// The words of every kind of notification, its actions and its key: one row
// per case, each item as the engine hands it over.

#include "core/stato/stato.h"
#include "notifiche/testi_notifiche.h"
#include "supporto/registro_di_prova.h"
#include "supporto/stampa.h"

#include <functional>
#include <gtest/gtest.h>
#include <QDateTime>

using namespace serrapasso;

namespace {

// Fixed clock, in seconds since the epoch, handed to the builders through the context, so the
// expected words don't depend on when the tests run.
constexpr qint64 adesso = 1'900'000'000;

// Baseline request with no error and no matched entry, which is why the plain row expects the full
// four buttons. It is returned by value, so a row can change its copy without touching the others.
RichiestaInArrivo richiesta()
{
    RichiestaInArrivo r;
    r.id = QStringLiteral("r1");
    r.host = QStringLiteral("HOSTPUBKEY123");
    r.hostNome = QStringLiteral("portatile");
    r.voce = QStringLiteral("sito/db");
    r.motivo = QStringLiteral("migrazione");
    r.etichetta = QStringLiteral("s1");
    r.campi = {QStringLiteral("password")};
    r.scade = adesso + 120;
    return r;
}

// The entry has no fields and no password length, so the body built from it unchanged ends at the
// collection name. Rows that need a field list add one to their copy.
StoreInArrivo store()
{
    StoreInArrivo s;
    s.id = QStringLiteral("s1");
    s.hostNome = QStringLiteral("portatile");
    s.motivo = QStringLiteral("nuova chiave");
    s.voce.nome = QStringLiteral("sito/api");
    s.voce.raccolta = QStringLiteral("Progetto sito");
    // The collection name is set here and inside the entry with the same text. Change both
    // together, or the expected bodies may stop matching.
    s.raccolta = QStringLiteral("Progetto sito");
    return s;
}

AmendInArrivo amend()
{
    AmendInArrivo a;
    a.id = QStringLiteral("a1");
    a.hostNome = QStringLiteral("portatile");
    a.motivo = QStringLiteral("ruota la chiave");
    a.modifica.nome = QStringLiteral("sito/api");
    // What matters is whether the first number is present: password has 12 and is expected as
    // "password (sostituisce)", token has none and is expected as "token (nuovo)". The numbers
    // themselves don't appear in the expected body.
    a.differenze = {{QStringLiteral("password"), 12, 16}, {QStringLiteral("token"), std::nullopt, 40}};
    return a;
}

// Builds as many limit actions as asked, on entries v0, v1 and so on. A count of 3 must give a
// title saying "3 modifiche" and three bullet lines in that order, while a count of 1 gets the
// singular title.
Proposta proposta(int azioni)
{
    Proposta p;
    p.id = QStringLiteral("p1");
    p.motivo = QStringLiteral("nuovo progetto");
    // Starting from an explicit array means a count of zero still gives an empty list.
    p.azioni = Json::array();
    for (int i = 0; i < azioni; ++i)
        p.azioni.push_back(Json{{"tipo", "limite"},
                                {"dati", {{"voce", "v" + std::to_string(i)}, {"massimo", "uno al giorno"}}}});
    return p;
}

// The kind picks the wording of the title, and an absent person leaves out the "(di ...)" part at
// its end.
Abbinamento abbinamento(const char* tipo, std::optional<QString> persona)
{
    Abbinamento a;
    a.id = QStringLiteral("b1");
    a.tipoAbbinamento = QString::fromLatin1(tipo);
    // The notification key is made from this value, as "abb:NUOVAPUB", while the buttons carry the
    // id, as in "abbina|b1|QRST-2345".
    a.pub = QStringLiteral("NUOVAPUB");
    a.nome = QStringLiteral("fisso");
    a.codice = QStringLiteral("ABCD-EFGH");
    // The matching code sits second of three. The rows expect one button per choice in this same
    // order, with nothing in the words that tells which one is right.
    a.scelte = {QStringLiteral("QRST-2345"), QStringLiteral("ABCD-EFGH"), QStringLiteral("WXYZ-6723")};
    a.persona = std::move(persona);
    return a;
}

// One row of the table: how to build the notification, then what must come out. Rows are filled by
// position, so a member added or moved here shifts the meaning of the values in the table.
struct Caso
{
    // Also used as the test's name, so it must be unique in the table and hold just ASCII letters,
    // digits and underscores, as GoogleTest requires.
    const char* nome;
    // Stored as a function and run inside the test, because the context points to a state that
    // exists only there.
    std::function<TestoNotifica(const ContestoNotifica&)> costruisci;
    QString prefisso;
    QString chiave, titolo, corpo;
    // Flat list of alternating action key and button label, so four buttons take eight strings:
    // "una-volta|r1", "Una volta" and so on.
    QStringList azioni;
    bool critica;
    // Key of the default action. It need not be among the buttons: the rows for entries saved
    // automatically expect no buttons and still have "app" here.
    QString predefinita;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it a failing row would be printed as raw bytes.
void PrintTo(const Caso& c, std::ostream* os)
{
    *os << c.nome;
}

class TestiNotifiche : public ::testing::TestWithParam<Caso>
{};

// Runs once per row. The checks are EXPECT, so one run shows each part of a notification that
// differs, not just the first.
TEST_P(TestiNotifiche, ParoleAzioniEChiave)
{
    const Caso& c = GetParam();
    // No ledger is applied to this state, so the pairing rows expect a body without the group code
    // line that the separate test below looks for.
    Stato stato{Protocollo{}};
    const TestoNotifica n = c.costruisci(ContestoNotifica{c.prefisso, &stato, adesso});
    EXPECT_EQ(n.chiave, c.chiave);
    EXPECT_EQ(n.titolo, c.titolo);
    EXPECT_EQ(n.corpo, c.corpo);
    EXPECT_EQ(n.azioni, c.azioni);
    EXPECT_EQ(n.critica, c.critica);
    EXPECT_EQ(n.predefinita, c.predefinita);
}

// Decodes as UTF-8 because the expected words contain guillemets, middle dots and the warning
// sign.
QString L(const char* s)
{
    return QString::fromUtf8(s);
}

// Formatted in the machine's local time zone, so the expected hour is not tied to one place. The
// 3600 seconds must match the expiry given in the row "salvata_da_sola_con_ora".
const QString ora = QDateTime::fromSecsSinceEpoch(adesso + 3600).toString(QStringLiteral("HH:mm"));

// The closing lambda names the tests after the rows, for instance
// OgniEvento/TestiNotifiche.ParoleAzioniEChiave/richiesta. Keys differ by kind of event: the same
// store s1 gives "store:s1" when it waits for an answer and "auto:s1" when it was saved
// automatically.
INSTANTIATE_TEST_SUITE_P(
    OgniEvento, TestiNotifiche,
    ::testing::Values(
        Caso{"richiesta", [](const ContestoNotifica& c) { return notificaRichiesta(richiesta(), c); }, {},
             L("r1"), L("«sito/db» per portatile"), L("migrazione\nSessione: s1"),
             {L("una-volta|r1"), L("Una volta"), L("rifiuta|r1"), L("Rifiuta"), L("sessione-30|r1"),
              L("30 min · questa sessione"), L("apri|r1"), L("Dettagli")},
             true, L("apri|r1")},
        Caso{"richiesta_due_gruppi_voce_trovata_con_note",
             [](const ContestoNotifica& c) {
                 RichiestaInArrivo r = richiesta();
                 r.voceTrovata = Voce{};
                 // The title must use the spelling of the entry found, "Sito/DB", and not the
                 // "sito/db" that was asked for.
                 r.voceTrovata->nome = QStringLiteral("Sito/DB");
                 // Just the first line of the notes may appear, with its leading spaces trimmed:
                 // "A cosa serve: Database di produzione". The second line holds a password and
                 // must stay out of the notification.
                 r.voceTrovata->note = QStringLiteral("  Database di produzione\nhost: db1, password di riserva: xyz");
                 r.nuovaVoce = true;
                 return notificaRichiesta(r, c);
             },
             L("[Lavoro] "), L("r1"), L("[Lavoro] «Sito/DB» per portatile"),
             L("migrazione\nSessione: s1\nA cosa serve: Database di produzione"),
             {L("una-volta|r1"), L("Una volta"), L("rifiuta|r1"), L("Rifiuta"), L("sessione-30|r1"),
              L("30 min · questa sessione"), L("apri|r1"), L("Dettagli")},
             true, L("apri|r1")},
        Caso{"richiesta_con_problema_solo_rifiuto",
             [](const ContestoNotifica& c) {
                 RichiestaInArrivo r = richiesta();
                 // An error takes away both approving buttons, leaving refusal and details, and
                 // its warning stands where the session line would be.
                 r.errore = QStringLiteral("voce non trovata");
                 return notificaRichiesta(r, c);
             },
             {}, L("r1"), L("«sito/db» per portatile"), L("migrazione\n⚠️ voce non trovata"),
             {L("rifiuta|r1"), L("Rifiuta"), L("apri|r1"), L("Dettagli")}, true, L("apri|r1")},
        Caso{"elenco_dei_nomi",
             [](const ContestoNotifica& c) {
                 RichiestaInArrivo r = richiesta();
                 // A name ending in "/@nomi" asks for the list of entry names, so the title
                 // changes while the body and buttons stay those of a normal request.
                 r.voce = QStringLiteral("sito/@nomi");
                 return notificaRichiesta(r, c);
             },
             {}, L("r1"), L("Elenco dei nomi delle voci per portatile"), L("migrazione\nSessione: s1"),
             {L("una-volta|r1"), L("Una volta"), L("rifiuta|r1"), L("Rifiuta"), L("sessione-30|r1"),
              L("30 min · questa sessione"), L("apri|r1"), L("Dettagli")},
             true, L("apri|r1")},
        Caso{"store_con_campi_e_problema",
             [](const ContestoNotifica& c) {
                 StoreInArrivo s = store();
                 // The size comes before the name here but after it in the text: "chiave (32
                 // byte)". The password length set below is listed after the fields.
                 s.voce.campi = {{32, QStringLiteral("chiave")}};
                 s.voce.passwordByte = 20;
                 // Unlike a request, a store with an error keeps its one button, since that button
                 // merely opens it.
                 s.errore = QStringLiteral("nessuna raccolta");
                 return notificaStore(s, c);
             },
             {}, L("store:s1"), L("Da salvare nel vault: «sito/api» da portatile"),
             L("nuova chiave\nraccolta Progetto sito · chiave (32 byte), password (20 byte)\n⚠️ nessuna raccolta"),
             {L("store|s1"), L("Apri")}, true, L("store|s1")},
        Caso{"store_senza_campi", [](const ContestoNotifica& c) { return notificaStore(store(), c); }, L("[G] "),
             L("store:s1"), L("[G] Da salvare nel vault: «sito/api» da portatile"),
             L("nuova chiave\nraccolta Progetto sito"), {L("store|s1"), L("Apri")}, true, L("store|s1")},
        Caso{"amend_nuovo_e_sostituisce", [](const ContestoNotifica& c) { return notificaAmend(amend(), c); }, {},
             L("amend:a1"), L("Da MODIFICARE nel vault: «sito/api» da portatile"),
             L("ruota la chiave\npassword (sostituisce), token (nuovo)"), {L("amend|a1"), L("Apri")}, true,
             L("amend|a1")},
        Caso{"una_proposta", [](const ContestoNotifica& c) { return notificaProposta(proposta(1), c); }, {},
             L("prop:p1"), L("Claude propone una modifica al gruppo"),
             L("nuovo progetto\n• Limite per «v0»: uno al giorno"), {L("proposta|p1"), L("Apri")}, false,
             L("proposta|p1")},
        Caso{"tre_proposte", [](const ContestoNotifica& c) { return notificaProposta(proposta(3), c); }, {},
             L("prop:p1"), L("Claude propone 3 modifiche al gruppo"),
             L("nuovo progetto\n• Limite per «v0»: uno al giorno\n• Limite per «v1»: uno al giorno\n"
               "• Limite per «v2»: uno al giorno"),
             {L("proposta|p1"), L("Apri")}, false, L("proposta|p1")},
        Caso{"proposta_senza_motore",
             [](const ContestoNotifica& c) {
                 // Swaps the state for a null pointer. The title can still count the 2 actions,
                 // but the body stops after the reason and its line break, with no bullet lines.
                 return notificaProposta(proposta(2), ContestoNotifica{c.prefisso, nullptr, c.adesso});
             },
             {}, L("prop:p1"), L("Claude propone 2 modifiche al gruppo"), L("nuovo progetto\n"),
             {L("proposta|p1"), L("Apri")}, false, L("proposta|p1")},
        Caso{"abbinamento_host",
             [](const ContestoNotifica& c) { return notificaAbbinamento(abbinamento("host", std::nullopt), c); }, {},
             L("abb:NUOVAPUB"), L("Nuovo computer (agente): fisso"),
             L("Scegli il codice che mostra fisso. Se nessuno sta abbinando, non scegliere nulla."),
             {L("abbina|b1|QRST-2345"), L("QRST-2345"), L("abbina|b1|ABCD-EFGH"), L("ABCD-EFGH"),
              L("abbina|b1|WXYZ-6723"), L("WXYZ-6723"), L("app"), L("Apri")},
             false, L("app")},
        Caso{"abbinamento_dispositivo_di_una_persona",
             [](const ContestoNotifica& c) {
                 // A device that belongs to a person gets "Nuovo dispositivo" in place of "Nuovo
                 // computer (agente)", with the person in brackets after the name.
                 return notificaAbbinamento(abbinamento("dispositivo", QStringLiteral("carlo@esempio.it")), c);
             },
             L("[G] "), L("abb:NUOVAPUB"), L("[G] Nuovo dispositivo: fisso (di carlo@esempio.it)"),
             L("Scegli il codice che mostra fisso. Se nessuno sta abbinando, non scegliere nulla."),
             {L("abbina|b1|QRST-2345"), L("QRST-2345"), L("abbina|b1|ABCD-EFGH"), L("ABCD-EFGH"),
              L("abbina|b1|WXYZ-6723"), L("WXYZ-6723"), L("app"), L("Apri")},
             false, L("app")},
        Caso{"abbinamenti_raccolti", [](const ContestoNotifica&) { return notificaAbbinamentiRaccolti(5); }, {},
             L("abb:raccolti"), L("5 abbinamenti in attesa"),
             L("Tanti in poco tempo: controllali dalla finestra, e per ciascuno scegli il codice che mostra il "
               "nuovo dispositivo. Se nessuno sta abbinando, non sceglierne nessuno."),
             {L("app"), L("Apri")}, false, L("app")},
        Caso{"salvata_da_sola_con_ora",
             [](const ContestoNotifica& c) {
                 Permesso p;
                 // An expiry puts the hour in the text. The next row passes a default permission
                 // and expects a dash in its place.
                 p.scade = adesso + 3600;
                 return notificaAutomatica(store(), p, c);
             },
             {}, L("auto:s1"), L("Salvata da sola: «sito/api»"),
             L("in «Progetto sito», per il permesso di store dato a questa sessione (fino alle ") + ora + u')', {},
             false, L("app")},
        Caso{"salvata_da_sola_senza_ora",
             [](const ContestoNotifica& c) { return notificaAutomatica(store(), Permesso{}, c); }, {},
             L("auto:s1"), L("Salvata da sola: «sito/api»"),
             L("in «Progetto sito», per il permesso di store dato a questa sessione (fino alle —)"), {}, false,
             L("app")}),
    [](const ::testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

// A pairing's notification names the group this device folded, on a line of its own.
TEST(TestiNotifiche, IlCodiceDelGruppoÈQuelloDelProprioRegistro)
{
    const Protocollo protocollo;
    Stato stato{protocollo};
    const Firmatario fondatore = prova::chiave(1);
    // The genesis gives the state a group with a founder, and the code line is derived from that
    // founder's key.
    stato.applica(prova::Registro(protocollo, protocollo.adesso()).genesi(fondatore));
    const QStringList righe =
        notificaAbbinamento(abbinamento("host", std::nullopt), ContestoNotifica{{}, &stato, adesso})
            .corpo.split(u'\n');
    // ASSERT stops the test here if the code line is absent, because reading the second line would
    // then be out of range.
    ASSERT_EQ(righe.size(), 2);
    // The expected code comes from the founder's public key, not from the "NUOVAPUB" carried by
    // the pairing, so nothing in the incoming message can choose it.
    EXPECT_EQ(righe[1], QStringLiteral("Codice del gruppo ") + protocollo.codiceAbbinamento(fondatore.pub()));
}

// Text from outside stays one plain line in a title: no line breaks, no bidirectional overrides.
TEST(TestiNotifiche, TestoDaFuoriResta)
{
    RichiestaInArrivo r = richiesta();
    r.voce = QStringLiteral("a\nb\u202Ec");
    // At 200 characters the host name alone is over the limit of 120 checked below, so the title
    // passes only if the name is shortened.
    r.hostNome = QString(200, u'h');
    // Building a request's words must also work without a state.
    const TestoNotifica n = notificaRichiesta(r, ContestoNotifica{{}, nullptr, adesso});
    EXPECT_FALSE(n.titolo.contains(u'\n'));
    EXPECT_FALSE(n.titolo.contains(QChar(0x202E)));
    EXPECT_LT(n.titolo.size(), 120);
}

} // namespace
