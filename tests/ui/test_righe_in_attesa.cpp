// The pending list's rows from hand-built items on a small ledger: titles,
// subtitles, icons, highlights, and outside text shown literally.

#include "core/proto/sodio.h"
#include "supporto/stato_di_prova.h"
#include "ui/home/righe_in_attesa.h"

#include <gtest/gtest.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Turns hand-built pending items into rows and compares the text, icon and highlight of each with
// what the list should show. The fixture adds one colleague, carlo, with a phone, a computer and
// the project "sito". Items name that computer's public key as their host, and the row functions
// look it up in the shared stato to print "workstation". The tests change one item step by step
// and build its row again after a change, since a row is a result and doesn't follow its item.
class Righe : public StatoDiProva
{
protected:
    Firmatario telefono = chiave(2);
    Firmatario computer = chiave(3);

    void SetUp() override
    {
        // The base goes first, as carlo is added on top of the state it prepares.
        StatoDiProva::SetUp();
        aggiungiCollega(QStringLiteral("carlo@esempio.it"), telefono, computer, {QStringLiteral("sito")});
    }

    // The common starting point of the request table. Only the entry's name varies here; a case
    // overrides whatever else it needs.
    RichiestaInArrivo richiesta(const QString& voce) const
    {
        RichiestaInArrivo q;
        q.id = QStringLiteral("r1");
        q.host = computer.pub();
        q.voce = voce;
        q.motivo = QStringLiteral("le migrazioni");
        q.etichetta = QStringLiteral("sessione-1");
        return q;
    }
};

TEST_F(Righe, RichiesteDiOgniForma)
{
    struct Caso
    {
        const char* nome;
        // Edits a fresh copy of the base request, so a case lists only its difference and nothing
        // carries over to the next one.
        std::function<void(RichiestaInArrivo&)> prepara;
        const char* titolo;
        const char* sottotitolo;
        const char* icona;
    };
    // The project is what comes before the first slash of the requested name: "sito/db" gives
    // "sito", "smtp" gives none and its part of the subtitle goes. In the markup case the first
    // slash is the one inside the closing tag, hence the odd "<b>x<". A problem changes only the
    // icon here, its text isn't in the subtitle. A host name carried by the request wins over the
    // ledger's "workstation".
    const Caso casi[] = {
        {"semplice", [](RichiestaInArrivo&) {}, "«sito/db» per workstation",
         "le migrazioni\nsessione-1 · progetto sito", "chiave"},
        {"trovata con un altro nome",
         [](RichiestaInArrivo& q) {
             // The entry must be created before its name is set, as the member starts out empty.
             // The title then uses the found spelling, while the project still comes from the
             // requested one.
             q.voceTrovata = Voce{};
             q.voceTrovata->nome = QStringLiteral("Sito/DB");
         },
         "«Sito/DB» per workstation", "le migrazioni\nsessione-1 · progetto sito", "chiave"},
        {"catalogo", [](RichiestaInArrivo& q) { q.voce = QStringLiteral("sito/@nomi"); },
         "Elenco dei nomi delle voci per workstation", "le migrazioni\nsessione-1 · progetto sito", "chiave"},
        {"senza progetto", [](RichiestaInArrivo& q) { q.voce = QStringLiteral("smtp"); },
         "«smtp» per workstation", "le migrazioni\nsessione-1", "chiave"},
        {"con un problema", [](RichiestaInArrivo& q) { q.errore = QStringLiteral("vault bloccato"); },
         "«sito/db» per workstation", "le migrazioni\nsessione-1 · progetto sito", "avviso"},
        {"nome del relay", [](RichiestaInArrivo& q) { q.hostNome = QStringLiteral("portatile"); },
         "«sito/db» per portatile", "le migrazioni\nsessione-1 · progetto sito", "chiave"},
        // Markup stays text; a right-to-left override and line breaks go.
        {"testo di fuori",
         [](RichiestaInArrivo& q) {
             q.voce = QStringLiteral("<b>x</b><img src=x>");
             // The override character is dropped and "pcexe.txt" remains, whereas the break in the
             // reason below becomes a space, which leaves the subtitle only its own line break.
             q.hostNome = QString::fromUtf8("pc\u202Eexe.txt");
             q.motivo = QStringLiteral("riga\nsotto");
         },
         "«<b>x</b><img src=x>» per pcexe.txt", "riga sotto\nsessione-1 · progetto <b>x<", "chiave"},
    };
    for (const Caso& c : casi) {
        RichiestaInArrivo q = richiesta(QStringLiteral("sito/db"));
        c.prepara(q);
        const RigaInAttesa riga = rigaRichiesta(q, stato);
        EXPECT_EQ(riga.titolo, QString::fromUtf8(c.titolo)) << c.nome;
        EXPECT_EQ(riga.sottotitolo, QString::fromUtf8(c.sottotitolo)) << c.nome;
        EXPECT_EQ(riga.icona, QString::fromUtf8(c.icona)) << c.nome;
        EXPECT_EQ(riga.evidenza, QString()) << c.nome;
    }
}

TEST_F(Righe, StoreAmendPropostaEAbbinamento)
{
    StoreInArrivo s;
    s.id = QStringLiteral("s1");
    s.host = computer.pub();
    s.motivo = QStringLiteral("nuovo token");
    s.voce.nome = QStringLiteral("sito/api");
    s.raccolta = QStringLiteral("Inbox");
    s.nota =
        QStringLiteral("la raccolta «Sito» non c'è ancora nel vault: la voce va in Inbox, da spostare poi");
    RigaInAttesa riga = rigaStore(s, stato);
    EXPECT_EQ(riga.titolo, QStringLiteral("Da salvare nel vault: «sito/api» da workstation"));
    EXPECT_EQ(riga.sottotitolo, QStringLiteral("nuovo token\nraccolta Inbox · ") + *s.nota);
    EXPECT_EQ(riga.evidenza, QString()) << "not sealed for this device";
    EXPECT_EQ(riga.icona, QStringLiteral("salva"));
    // The seal alone switches on both the highlight and the filled icon.
    s.sigillo = QStringLiteral("sigillo");
    EXPECT_EQ(rigaStore(s, stato).evidenza, QStringLiteral("contenitore-secondario"));
    EXPECT_EQ(rigaStore(s, stato).icona, QStringLiteral("salva-pieno"));
    // The seal is still set, yet an error takes the highlight away. Unlike a request's, a store's
    // error is written out, at the end of the subtitle.
    s.errore = QStringLiteral("nome già in uso");
    EXPECT_EQ(rigaStore(s, stato).evidenza, QString());
    EXPECT_TRUE(rigaStore(s, stato).sottotitolo.endsWith(QStringLiteral(" · nome già in uso")));

    AmendInArrivo a;
    a.id = QStringLiteral("a1");
    a.host = computer.pub();
    a.motivo = QStringLiteral("ruotata");
    a.modifica.nome = QStringLiteral("sito/db");
    // The subtitle names what would change and not the contents: neither the length 20 nor "admin"
    // appears in it. The order is username, password, then the extra fields.
    a.modifica.passwordByte = 20;
    a.modifica.utente = QStringLiteral("admin");
    a.modifica.campi = {CampoAnnunciato{10, QStringLiteral("token")}};
    riga = rigaAmend(a, stato);
    EXPECT_EQ(riga.titolo, QStringLiteral("Da MODIFICARE nel vault: «sito/db» da workstation"));
    EXPECT_EQ(riga.sottotitolo, QStringLiteral("ruotata\nusername, password, token"));
    EXPECT_EQ(riga.evidenza, QString());
    a.sigillo = QStringLiteral("sigillo");
    // Both the seal and the found entry are set before the highlight is expected; with neither,
    // just above, it is empty.
    a.voceTrovata = Voce{};
    EXPECT_EQ(rigaAmend(a, stato).evidenza, QStringLiteral("contenitore-terziario"));

    Proposta p;
    p.id = QStringLiteral("p1");
    p.motivo = QStringLiteral("nuovo progetto");
    // Json::array keeps the single action as an element of a list, so the title counts one and
    // uses the singular wording.
    p.azioni = Json::array({Json{{"tipo", "ambito+"}, {"dati", {{"nome", "app"}}}}});
    EXPECT_EQ(rigaProposta(p, stato).titolo, QStringLiteral("Claude propone: una modifica al gruppo"));
    // Two copies of the same action bring the list to three: the title counts entries, without
    // merging equal ones.
    p.azioni.push_back(p.azioni.at(0));
    p.azioni.push_back(p.azioni.at(0));
    EXPECT_EQ(rigaProposta(p, stato).titolo, QStringLiteral("Claude propone: 3 modifiche al gruppo"));
    EXPECT_EQ(rigaProposta(p, stato).evidenza, QStringLiteral("contenitore-terziario"));

    Abbinamento b;
    b.id = QStringLiteral("b1");
    b.tipoAbbinamento = QStringLiteral("dispositivo");
    b.nome = QStringLiteral("telefono di Dora");
    b.codice = QStringLiteral("ABCD-1234");
    b.codiceGruppo = QStringLiteral("GRUP-PO23");
    b.persona = QStringLiteral("dora@esempio.it");
    // The last argument comes back as riga.conferma. Dora isn't in the ledger, so her full address
    // is shown with the warning; carlo, further down, is known and appears by his short name
    // alone.
    riga = rigaAbbinamento(b, stato, false);
    EXPECT_EQ(riga.titolo, QStringLiteral("Nuovo dispositivo: telefono di Dora"));
    // The group's code, never the new key's: that one is read on the new screen.
    EXPECT_EQ(
        riga.sottotitolo,
        QStringLiteral("di dora@esempio.it (persona non ancora nel gruppo!)\nCodice del gruppo GRUP-PO23 · "
                       "per confermare scegli il codice che mostra il nuovo dispositivo"));
    EXPECT_FALSE(riga.conferma);
    b.persona = QStringLiteral("carlo@esempio.it");
    b.tipoAbbinamento = QStringLiteral("host");
    riga = rigaAbbinamento(b, stato, true);
    EXPECT_EQ(riga.titolo, QStringLiteral("Nuovo computer: telefono di Dora"));
    EXPECT_TRUE(riga.sottotitolo.startsWith(QStringLiteral("di carlo\n"))) << riga.sottotitolo.toStdString();
    EXPECT_TRUE(riga.conferma);
    // With no person named, the device is credited to whoever confirms it.
    b.persona.reset();
    EXPECT_TRUE(rigaAbbinamento(b, stato, true).sottotitolo.startsWith(QStringLiteral("di chi conferma\n")));
}

TEST_F(Righe, NomiDiPersoneEComputer)
{
    EXPECT_EQ(nomeHost(stato, QStringLiteral("*")), QStringLiteral("qualunque computer"));
    EXPECT_EQ(nomeHost(stato, computer.pub()), QStringLiteral("workstation"));
    // A key that the ledger doesn't know is shown by its first eight characters; an unknown
    // person, below, keeps the whole address.
    EXPECT_EQ(nomeHost(stato, chiave(9).pub()), chiave(9).pub().left(8));
    EXPECT_EQ(nomePersona(stato, QStringLiteral("carlo@esempio.it")), QStringLiteral("carlo"));
    EXPECT_EQ(nomePersona(stato, QStringLiteral("ignoto@esempio.it")), QStringLiteral("ignoto@esempio.it"));
    EXPECT_TRUE(testoNessunaRichiesta(false).endsWith(
        QStringLiteral("\nTi arrivano solo le richieste dei tuoi progetti.")));
    EXPECT_FALSE(testoNessunaRichiesta(true).contains(QStringLiteral("tuoi progetti")));
}

} // namespace
