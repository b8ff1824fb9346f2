// The group section on a real group: the owner's person editor and its
// checks, the expiry picker, and what each change asks before it publishes
// (a verification for persons and projects, none for removing a key).

#include "e2e/banco.h"
#include "supporto/attendi.h"
#include "supporto/fuso_orario.h"
#include "supporto/widget_di_prova.h"
#include "ui/configurazione/schermata_configurazione.h"
#include "ui/dialogo_data.h"
#include "ui/gruppo/editor_persona.h"
#include "ui/gruppo/sezione_gruppo.h"
#include "ui/gruppo/vista_gruppo.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QCoroTimer>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Drives the person editor by itself and the group section over a founded test group, pressing
// widgets found by object name and comparing what comes out with the engine's state, the number of
// ledger entries and the prompts the test verification recorded. Clicks start flows that go on
// asynchronously, so the section tests are coroutines that wait on a condition after each step.
// Their fixture holds the bench, Anna's two devices and the helpers that wait for a dialog to
// show, for it to go away and for the section's flows to end. Entry counts are compared after that
// last wait, when a late publication can no longer slip past the check.
QAbstractButton* bottone(QWidget* dove, const QString& nome)
{
    return trova<QAbstractButton>(dove, nome);
}

// The name given is the row's, and the line edit inside it adds a suffix: "persona.email" finds
// "persona.email.campo".
QLineEdit* campo(QWidget* dove, const char* nome)
{
    return trova<QLineEdit>(dove, QString::fromLatin1(nome) + QStringLiteral(".campo"));
}

// One editor goes through the rejected addresses and then a good one, so a refusal must leave it
// usable. The check runs within click(), which is why this test needs no event loop.
TEST(EditorPersona, EmailNonValidaLasciaApertoIlDialogo)
{
    EditorPersona editor(nullptr, {QStringLiteral("sito")}, 1'800'000'000);
    editor.show();
    // Empty, no at sign, no at sign with a space, and an at sign with a space before it. The last
    // one shows that an inner space rejects the address, while spaces around it are trimmed, as in
    // the valid case below.
    for (const char* email : {"", "ab", "senza chiocciola", "con spazio@esempio.it"}) {
        campo(&editor, "persona.email")->setText(QString::fromUtf8(email));
        bottone(&editor, QStringLiteral("persona.conferma"))->click();
        EXPECT_TRUE(editor.isVisible()) << email;
        EXPECT_EQ(testoDi(&editor, "persona.errore"), QStringLiteral("email non valida")) << email;
        EXPECT_TRUE(visibile(&editor, "persona.errore"));
    }
    campo(&editor, "persona.email")->setText(QStringLiteral("  Bea@Esempio.it "));
    bottone(&editor, QStringLiteral("persona.conferma"))->click();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(editor.scelta().email, QStringLiteral("bea@esempio.it"));
    EXPECT_EQ(editor.scelta().nome, std::nullopt) << "no name: none, never \"\"";
    // Nothing was pressed among the roles, so this is the role a new person starts with.
    EXPECT_EQ(editor.scelta().ruolo, QStringLiteral("collega"));
}

// An existing colleague made owner: projects and expiry hidden, and not saved.
TEST(EditorPersona, TitolareSenzaProgettiNeScadenza)
{
    Persona carlo;
    carlo.email = QStringLiteral("carlo@esempio.it");
    carlo.nome = "Carlo";
    carlo.ruolo = QStringLiteral("collega");
    carlo.ambiti = {QStringLiteral("sito")};
    // 100'000'000 seconds after the current time handed to the editor as its third argument. The
    // button that clears the expiry, visible below, shows that the editor took the value over.
    carlo.scade = 1'900'000'000;
    EditorPersona editor(&carlo, {QStringLiteral("sito"), QStringLiteral("blog")}, 1'800'000'000);
    editor.show();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Modifica Carlo"));
    // The email is the key persons are found by, so for an existing one it is shown but cannot be
    // edited: another address would mean another person.
    EXPECT_TRUE(campo(&editor, "persona.email")->isReadOnly());
    // The chips come from the list given to the editor and their checks from Carlo's own projects:
    // "sito" is in both, "blog" just in the list.
    EXPECT_TRUE(bottone(&editor, QStringLiteral("persona.progetto.sito"))->isChecked());
    EXPECT_FALSE(bottone(&editor, QStringLiteral("persona.progetto.blog"))->isChecked());
    EXPECT_TRUE(visibile(&editor, "persona.scadenza.togli"));
    EXPECT_FALSE(visibile(&editor, "persona.avviso"));

    bottone(&editor, QStringLiteral("persona.ruolo.titolare"))->click();
    EXPECT_TRUE(visibile(&editor, "persona.avviso"));
    EXPECT_FALSE(visibile(&editor, "persona.progetto.sito"));
    EXPECT_FALSE(visibile(&editor, "persona.scadenza"));
    bottone(&editor, QStringLiteral("persona.conferma"))->click();
    EXPECT_EQ(editor.scelta().ruolo, QStringLiteral("titolare"));
    EXPECT_TRUE(editor.scelta().ambiti.isEmpty());
    EXPECT_EQ(editor.scelta().scade, std::nullopt);
    // The name does not depend on the role, so it survives the change that drops projects and
    // expiry. In Persona it is a value that can be null, in the choice an optional.
    EXPECT_EQ(editor.scelta().nome, std::optional<QString>(QStringLiteral("Carlo")));
}

// With an empty project list the editor still opens and puts a hint where the chips would be. A
// new person starts without expiry, so there is nothing to clear and that button stays hidden.
TEST(EditorPersona, NessunProgettoDaScegliere)
{
    EditorPersona editor(nullptr, {}, 1'800'000'000);
    editor.show();
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("Nuovo collega"));
    EXPECT_EQ(testoDi(&editor, "persona.progetti.nessuno"), QStringLiteral("(prima crea un progetto)"));
    EXPECT_EQ(testoDi(&editor, "persona.scadenza"), QStringLiteral("Senza scadenza"));
    EXPECT_FALSE(visibile(&editor, "persona.scadenza.togli"));
}

// The picker's days and the chosen day's last second, around Italy's spring DST change.
TEST(EditorPersona, LimitiEFineDelGiornoConLOraLegale)
{
    // The functions below take no time zone, so the expected numbers hold while this one is in
    // force. It has to live until the end of the test, the coroutine included.
    const FusoOrario roma("Europe/Rome");
    // 29 March 2026, 10:00 UTC: the clocks went forward at 02:00 that night.
    const qint64 adesso = 1'774'778'400;
    // The first day offered is today, the one shown first is 90 days later (2 days left in March,
    // 30 in April, 31 in May, 27 in June), and the last is a 1 January.
    const LimitiScadenza l = limitiScadenza(adesso);
    EXPECT_EQ(l.minima, QDate(2026, 3, 29));
    EXPECT_EQ(l.mostrata, QDate(2026, 6, 27));
    EXPECT_EQ(l.massima, QDate(2031, 1, 1));
    // This day lasts 23 hours: its last second is 82'800 seconds after the previous day's, not
    // 86'400. Adding 86'399 to its midnight would give 00:59:59 on 30 March, so the end must be
    // worked out from the calendar.
    EXPECT_EQ(fineGiorno(QDate(2026, 3, 29)), 1'774'821'599) << "23:59:59 CEST is 21:59:59 UTC";
    EXPECT_EQ(fineGiorno(QDate(2026, 3, 28)), 1'774'738'799) << "23:59:59 CET is 22:59:59 UTC";
    EXPECT_EQ(dataBreve(1'774'821'599), QStringLiteral("29/3/2026"));

    // The time goes in as a parameter because parameters are copied into the coroutine's frame. A
    // capture would stay in the closure object and be valid just as long as that object lives.
    attendi([](qint64 ora) -> QCoro::Task<> {
        // Inside the loop from here on: a dialog deleted later is deleted by it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        EditorPersona editor(nullptr, {QStringLiteral("sito")}, ora);
        editor.show();
        bottone(&editor, QStringLiteral("persona.scadenza.scegli"))->click();
        // The picker opens asynchronously, so it is waited for before being used. The lambda may
        // refer to the editor, since both live in this coroutine's frame while it is suspended.
        co_await finche([&editor] { return trova<QDialog>(&editor, "data") != nullptr; }, "il calendario");
        auto* data = trova<QDialog>(&editor, "data");
        auto* calendario = trova<QCalendarWidget>(data, "data.calendario");
        // The calendar must be given the same limits that limitiScadenza() computed above for this
        // very time.
        EXPECT_EQ(calendario->minimumDate(), QDate(2026, 3, 29));
        EXPECT_EQ(calendario->maximumDate(), QDate(2031, 1, 1));
        EXPECT_EQ(calendario->selectedDate(), QDate(2026, 6, 27));
        // Today is the lowest day allowed and also the day of the clock change. Since the choice
        // means the end of that day, the expiry still lies 43'199 seconds after the current time.
        calendario->setSelectedDate(QDate(2026, 3, 29));
        bottone(data, QStringLiteral("data.conferma"))->click();
        // The label changes after the picker's flow resumes, not within the click, so confirming
        // the editor earlier could miss the chosen day.
        co_await finche(
            [&editor] { return testoDi(&editor, "persona.scadenza") == QStringLiteral("Fino al 29/3/2026"); },
            "la scadenza scelta");
        campo(&editor, "persona.email")->setText(QStringLiteral("bea@esempio.it"));
        bottone(&editor, QStringLiteral("persona.conferma"))->click();
        EXPECT_EQ(editor.scelta().scade, std::optional<qint64>(1'774'821'599));

        // "Togli" clears it; a cancelled picker changes nothing.
        editor.show();
        // The editor was closed by its confirmation but not destroyed, so the expiry chosen before
        // is still there to be cleared.
        bottone(&editor, QStringLiteral("persona.scadenza.togli"))->click();
        EXPECT_EQ(testoDi(&editor, "persona.scadenza"), QStringLiteral("Senza scadenza"));
        bottone(&editor, QStringLiteral("persona.scadenza.scegli"))->click();
        co_await finche([&editor] { return trova<QDialog>(&editor, "data") != nullptr; }, "il calendario");
        bottone(trova<QDialog>(&editor, "data"), QStringLiteral("data.annulla"))->click();
        // Waits until the dialog no longer exists, not just until it is hidden, so that the flow
        // which opened it has had its answer before the label is checked.
        co_await finche([&editor] { return trova<QDialog>(&editor, "data") == nullptr; },
                        "il calendario chiuso");
        EXPECT_EQ(testoDi(&editor, "persona.scadenza"), QStringLiteral("Senza scadenza"));
        // The email typed before the first confirmation is still in its field, so the editor
        // accepts again and makes its choice anew, this time without an expiry.
        bottone(&editor, QStringLiteral("persona.conferma"))->click();
        EXPECT_EQ(editor.scelta().scade, std::nullopt);
    }(adesso));
}

// Each test gets a fresh bench and two devices of Anna's, none of them in a group yet. A test
// first founds the group with fonda(), and lets the second device in with entra() when it needs
// one.
class SezioneDelGruppo : public ::testing::Test
{
public:
    // Must stay the first member: the devices below take their folders from it when they are
    // built, and members are destroyed in reverse order, so it also outlives them.
    Banco banco;
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    DispositivoApp anna2{QStringLiteral("anna2"), banco.cartella.filePath(QStringLiteral("anna2"))};

    // The dialog `nome` opened by the section, once it shows.
    static QCoro::Task<QDialog*> dialogo(QWidget* sezione, const char* nome)
    {
        // Existing is not enough, because a dialog can be found while it is not visible. The name
        // is a bare pointer kept across the wait, so callers pass string literals.
        co_await finche(
            [sezione, nome] {
                return trova<QDialog>(sezione, nome) && trova<QDialog>(sezione, nome)->isVisible();
            },
            nome);
        co_return trova<QDialog>(sezione, nome);
    }
    // Waits for deletion rather than hiding. Several tests open dialogs of the same name one after
    // another, and a leftover would be found in place of the new one. Pointers to the dialog must
    // not be used after this.
    static QCoro::Task<> chiuso(QWidget* sezione, const char* nome)
    {
        co_await finche([sezione, nome] { return trova<QDialog>(sezione, nome) == nullptr; },
                        "il dialogo chiuso");
    }
    // Every flow the section started has ended: its dialogs answered, its relay
    // calls and syncs done. What a flow did not publish is checked after this,
    // and a test ends after it: a flow still waiting keeps its coroutine frames.
    static QCoro::Task<> finiti(QWidget* sezione)
    {
        co_await finche(
            [sezione] {
                // A flow is counted by its marker object, a direct child of the section. With none
                // running this returns at once, so it has to come after the click that starts the
                // flow.
                return sezione->findChildren<QObject*>(QStringLiteral("flusso"), Qt::FindDirectChildrenOnly)
                    .isEmpty();
            },
            "i flussi della sezione finiti");
    }
    // Presses the remove button of the entry `riga`, checks the confirmation's texts and confirms.
    static QCoro::Task<> togli(QWidget* sezione, QString riga, QString titolo, QString corpo)
    {
        const QString nome = riga + QStringLiteral(".togli");
        // Rows follow the state, which changes with a sync, so the button may not be there yet
        // when this is called. The row and the texts are taken by value to stay alive across these
        // waits.
        co_await finche([sezione, &nome] { return trova(sezione, nome) != nullptr; },
                        "il bottone per togliere");
        bottone(sezione, nome)->click();
        QDialog* d = co_await dialogo(sezione, "conferma");
        EXPECT_EQ(testoDi(d, "conferma.titolo"), titolo) << qPrintable(riga);
        EXPECT_EQ(testoDi(d, "conferma.corpo"), corpo) << qPrintable(riga);
        bottone(d, QStringLiteral("conferma.conferma"))->click();
        // Just the confirmation has gone here; the verification and the publication may still be
        // under way. Callers add finiti() before they look at what was removed.
        co_await chiuso(sezione, "conferma");
    }
};

// Cancelled, or refused at the verification: the ledger stays as it was. Saved:
// one entry, with no "nome" for a person without one.
TEST_F(SezioneDelGruppo, NuovoCollegaSoloDopoLaVerifica)
{
    attendi([](SezioneDelGruppo* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        // Made straight through the application, not the window, so that the person editor has a
        // project to offer later on.
        AppStato::Operazione sito = [](Motore& m) {
            return m.creaProgetto(QStringLiteral("sito"), std::nullopt);
        };
        co_await t->anna.app().esegui(std::move(sito));
        const Stato& stato = t->anna.motore().stato();
        // Published is not yet folded: the editor's chips come from the fold.
        co_await finche([&stato] { return stato.ambiti().trova(QStringLiteral("sito")) != nullptr; },
                        "il progetto");
        SezioneGruppo sezione(t->anna.app());
        sezione.show();
        // Counted once the project is in the state, so it is the base for the whole test: the same
        // after the cancel, the same after the refusal, one more after the save.
        const auto voci = t->anna.motore().registro().size();
        const QString bea = QStringLiteral("bea@esempio.it");
        EXPECT_TRUE(visibile(&sezione, "gruppo.persone.nuova"));
        EXPECT_FALSE(visibile(&sezione, "gruppo.persona.anna@esempio.it.togli")) << "never oneself";

        // "Annulla": nothing asked, nothing published.
        bottone(&sezione, QStringLiteral("gruppo.persone.nuova"))->click();
        QDialog* d = co_await dialogo(&sezione, "persona");
        EXPECT_EQ(sezione.findChildren<QObject*>(QStringLiteral("flusso"), Qt::FindDirectChildrenOnly).size(),
                  1)
            << "a flow is marked while it waits, or finiti() would not wait for it";
        // A valid address on purpose: what stops the flow is then the cancel button and not the
        // editor's own check.
        campo(d, "persona.email")->setText(bea);
        bottone(d, QStringLiteral("persona.annulla"))->click();
        co_await chiuso(&sezione, "persona");
        co_await finiti(&sezione);
        // Founding the group and making the project left no prompt either, so the refused one
        // below is the first, at index 0.
        EXPECT_TRUE(t->anna.verifica.domande.isEmpty());
        EXPECT_EQ(t->anna.motore().registro().size(), voci);

        // Refused at the verification: the flow ends, and had it published, its sync would have folded it.
        t->anna.verifica.esito = false;
        bottone(&sezione, QStringLiteral("gruppo.persone.nuova"))->click();
        d = co_await dialogo(&sezione, "persona");
        campo(d, "persona.email")->setText(bea);
        bottone(d, QStringLiteral("persona.conferma"))->click();
        co_await finche([t] { return t->anna.verifica.domande.size() == 1; }, "la verifica");
        EXPECT_EQ(t->anna.verifica.domande.value(0), QStringLiteral("Salvare il collega bea@esempio.it?"));
        co_await finiti(&sezione);
        EXPECT_EQ(t->anna.motore().registro().size(), voci);

        t->anna.verifica.esito = true;
        bottone(&sezione, QStringLiteral("gruppo.persone.nuova"))->click();
        d = co_await dialogo(&sezione, "persona");
        campo(d, "persona.email")->setText(bea);
        bottone(d, QStringLiteral("persona.progetto.sito"))->click();
        bottone(d, QStringLiteral("persona.conferma"))->click();
        co_await finche([&stato, &bea] { return stato.persone().trova(bea) != nullptr; }, "Bea nel registro");
        EXPECT_TRUE(stato.persone().trova(bea)->nome.is_null()) << "written without \"nome\"";
        EXPECT_EQ(stato.persone().trova(bea)->ambiti, QStringList{QStringLiteral("sito")});
        // The row is a step behind the state: the person can be found there before the section has
        // redrawn, so it needs its own wait.
        co_await finche([&sezione] { return trova(&sezione, "gruppo.persona.bea@esempio.it") != nullptr; },
                        "la riga di Bea");
        EXPECT_EQ(testoDi(&sezione, "gruppo.persona.bea@esempio.it.titolo"),
                  QStringLiteral("bea@esempio.it"));
        // Bea may come with the relay's push before the save's own reply and sync.
        co_await finiti(&sezione);
        // Exactly one more: the person and her project go into the same entry. Checked after
        // finiti(), a second entry from the save would already be counted.
        EXPECT_EQ(t->anna.motore().registro().size(), voci + 1);
    }(this));
}

// A project from "Nuovo", and a second device removed: a confirmation, no verification.
TEST_F(SezioneDelGruppo, ProgettoNuovoEDispositivoTolto)
{
    attendi([](SezioneDelGruppo* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->banco.entra(t->anna2, t->anna);
        SezioneGruppo sezione(t->anna.app());
        sezione.show();
        const Stato& stato = t->anna.motore().stato();

        bottone(&sezione, QStringLiteral("gruppo.progetti.nuovo"))->click();
        QDialog* d = co_await dialogo(&sezione, "progetto");
        // The name is trimmed, and lowercased to make the project's key: "  Negozio " is found as
        // "negozio", while the prompt keeps "Negozio". The collection is trimmed and keeps its
        // capital.
        campo(d, "progetto.nome")->setText(QStringLiteral("  Negozio "));
        campo(d, "progetto.raccolta")->setText(QStringLiteral(" Vetrina "));
        bottone(d, QStringLiteral("progetto.conferma"))->click();
        co_await finche([&stato] { return stato.ambiti().trova(QStringLiteral("negozio")) != nullptr; },
                        "il progetto");
        EXPECT_EQ(stato.ambiti().trova(QStringLiteral("negozio"))->raccolta,
                  std::optional<QString>(QStringLiteral("Vetrina")));
        EXPECT_EQ(t->anna.verifica.domande.last(), QStringLiteral("Creare il progetto Negozio?"));

        // A blank name does nothing.
        co_await finiti(&sezione);
        // Taken after the first project's flow has ended, or its own entry might arrive later and
        // look like one published for the blank name.
        const auto voci = t->anna.motore().registro().size();
        const auto chieste = t->anna.verifica.domande.size();
        bottone(&sezione, QStringLiteral("gruppo.progetti.nuovo"))->click();
        d = co_await dialogo(&sezione, "progetto");
        campo(d, "progetto.nome")->setText(QStringLiteral("   "));
        bottone(d, QStringLiteral("progetto.conferma"))->click();
        // Unlike the person editor, which stays open with an error, this dialog closes on a blank
        // name, and the flow ends without a prompt.
        co_await chiuso(&sezione, "progetto");
        co_await finiti(&sezione);
        EXPECT_EQ(t->anna.verifica.domande.size(), chieste);
        EXPECT_EQ(t->anna.motore().registro().size(), voci);

        const QString pub = t->anna2.app().attivo()->io.pub();
        const QString togli = QStringLiteral("gruppo.dispositivo.") + pub + QStringLiteral(".togli");
        co_await finche([&sezione, &togli] { return trova(&sezione, togli) != nullptr; },
                        "il secondo dispositivo");
        EXPECT_EQ(trova(&sezione, QStringLiteral("gruppo.dispositivo.") + t->anna.app().attivo()->io.pub() +
                                      QStringLiteral(".togli")),
                  nullptr)
            << "never this device";
        const auto domande = t->anna.verifica.domande.size();
        bottone(&sezione, togli)->click();
        d = co_await dialogo(&sezione, "conferma");
        bottone(d, QStringLiteral("conferma.conferma"))->click();
        co_await finche([&stato, &pub] { return !stato.dispositivi().contiene(pub); },
                        "il dispositivo tolto");
        EXPECT_EQ(t->anna.verifica.domande.size(), domande) << "no verification to remove a key";
        co_await finiti(&sezione);
    }(this));
}

// Each removal asks its own confirmation; then projects and persons go through
// the verification (cambiaGruppo), devices and computers straight to the engine
// (esegui). Refused at the verification, only the keys go.
TEST_F(SezioneDelGruppo, TogliereVerificaProgettiEPersoneNonLeChiavi)
{
    attendi([](SezioneDelGruppo* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        // The group needs one of each thing that can be removed: a second device, a paired
        // computer, a project and a person.
        co_await t->banco.entra(t->anna2, t->anna);
        co_await t->banco.abbinaTessel(t->anna);
        AppStato::Operazione sito = [](Motore& m) {
            return m.creaProgetto(QStringLiteral("sito"), std::nullopt);
        };
        co_await t->anna.app().esegui(std::move(sito));
        AppStato::Operazione carlo = [](Motore& m) {
            return m.salvaPersona({QStringLiteral("sito")}, QStringLiteral("carlo@esempio.it"),
                                  QStringLiteral("Carlo"), QStringLiteral("collega"), std::nullopt);
        };
        co_await t->anna.app().esegui(std::move(carlo));
        const Stato& stato = t->anna.motore().stato();
        const QString email = QStringLiteral("carlo@esempio.it");
        co_await finche([&stato, &email] { return stato.persone().trova(email) != nullptr; }, "Carlo");
        const QString dispositivo = t->anna2.app().attivo()->io.pub();
        QString computer;
        // Keeps the last key of the map, which is the right one because a single computer was
        // paired. The check after it catches an empty map, which would give a row name that
        // matches nothing.
        for (const auto& [pub, h] : stato.host())
            computer = pub;
        EXPECT_FALSE(computer.isEmpty());
        // Read now because the device leaves the state when it is removed, and the expected title
        // still needs its name.
        const QString nomeDispositivo = testoNome(stato.dispositivi().trova(dispositivo)->nome);
        SezioneGruppo sezione(t->anna.app());
        sezione.show();

        // One removal to try: the row's object name, the confirmation's texts, the prompt and a
        // probe of the state. An empty prompt marks a key, and both loops below choose what to
        // expect by it.
        struct Caso
        {
            QString riga;
            QString titolo;
            QString corpo;
            QString domanda; // the verification's prompt; none for a key
            std::function<bool()> tolto;
        };
        const QList<Caso> casi{
            {QStringLiteral("gruppo.progetto.sito"), QStringLiteral("Togliere il progetto «sito»?"),
             QStringLiteral("I colleghi perdono l'accesso alle sue richieste e i permessi che hanno dato "
                            "decadono. Le voci restano nel vault."),
             QStringLiteral("Togliere il progetto sito?"),
             [&stato] { return stato.ambiti().trova(QStringLiteral("sito")) == nullptr; }},
            {QStringLiteral("gruppo.persona.carlo@esempio.it"), QStringLiteral("Togliere Carlo?"),
             QStringLiteral("Da subito: i suoi dispositivi e i suoi computer non contano più, e i permessi "
                            "che ha dato decadono. Ricorda di toglierlo anche dalla raccolta del vault, e "
                            "di cambiare le chiavi che ha visto."),
             QStringLiteral("Togliere carlo@esempio.it dal gruppo?"),
             [&stato, &email] { return stato.persone().trova(email) == nullptr; }},
            {QStringLiteral("gruppo.dispositivo.") + dispositivo,
             QStringLiteral("Togliere ") + nomeDispositivo + u'?',
             QStringLiteral("Non riceverà più richieste e i permessi che ha concesso decadono."), QString(),
             [&stato, &dispositivo] { return !stato.dispositivi().contiene(dispositivo); }},
            {QStringLiteral("gruppo.computer.") + computer, QStringLiteral("Scollegare agente?"),
             QStringLiteral("Non potrà più chiedere chiavi, e i suoi permessi decadono."), QString(),
             [&stato, &computer] { return !stato.host().contiene(computer); }},
        };

        VerificaDiProva& verifica = t->anna.verifica;
        verifica.esito = false;
        for (const Caso& c : casi) {
            // The number of prompts so far is also the index the next one will have: with two
            // recorded, the new one is at 2.
            const auto domande = verifica.domande.size();
            const auto voci = t->anna.motore().registro().size();
            co_await togli(&sezione, c.riga, c.titolo, c.corpo);
            // Once the flow is over, what it published has come back through the sync.
            co_await finiti(&sezione);
            if (c.domanda.isEmpty()) {
                EXPECT_TRUE(c.tolto()) << qPrintable(c.riga);
                EXPECT_EQ(verifica.domande.size(), domande) << "no verification to remove a key";
            } else {
                // value() gives an empty string when the index is past the end, so a prompt that
                // was not asked shows as a failed comparison instead of an assertion in the list.
                EXPECT_EQ(verifica.domande.value(domande), c.domanda);
                EXPECT_FALSE(c.tolto()) << qPrintable(c.riga);
                EXPECT_EQ(t->anna.motore().registro().size(), voci) << "refused: nothing published";
            }
        }

        verifica.esito = true;
        for (const Caso& c : casi) {
            // The keys went in the first pass even with the verification refusing. Their rows are
            // gone, and togli() would wait in vain for a button.
            if (c.domanda.isEmpty())
                continue;
            co_await togli(&sezione, c.riga, c.titolo, c.corpo);
            co_await finiti(&sezione);
            EXPECT_TRUE(c.tolto()) << qPrintable(c.riga);
            EXPECT_EQ(verifica.domande.last(), c.domanda);
        }
    }(this));
}

} // namespace

namespace {

// From the window to a colleague's desk: Anna makes the project and Carlo in
// the section, Carlo's device joins with "Sono un collega", and an agent's
// request for that project now reaches Carlo.
TEST_F(SezioneDelGruppo, UnCollegaAggiuntoDallaFinestraRiceveLeRichieste)
{
    attendi([](SezioneDelGruppo* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->banco.abbinaTessel(t->anna);
        SezioneGruppo sezione(t->anna.app());
        sezione.show();
        const Stato& stato = t->anna.motore().stato();

        bottone(&sezione, QStringLiteral("gruppo.progetti.nuovo"))->click();
        QDialog* d = co_await dialogo(&sezione, "progetto");
        campo(d, "progetto.nome")->setText(QStringLiteral("negozio"));
        bottone(d, QStringLiteral("progetto.conferma"))->click();
        // Once the row shows, the project is in the state too, so the person editor opened next
        // has its chip.
        co_await finche([&sezione] { return trova(&sezione, "gruppo.progetto.negozio") != nullptr; },
                        "il progetto");

        bottone(&sezione, QStringLiteral("gruppo.persone.nuova"))->click();
        d = co_await dialogo(&sezione, "persona");
        campo(d, "persona.email")->setText(QStringLiteral("carlo@esempio.it"));
        campo(d, "persona.nome")->setText(QStringLiteral("Carlo"));
        bottone(d, QStringLiteral("persona.progetto.negozio"))->click();
        bottone(d, QStringLiteral("persona.conferma"))->click();
        co_await finche([&stato] { return stato.persona(QStringLiteral("carlo@esempio.it")) != nullptr; },
                        "Carlo");
        EXPECT_EQ(stato.ambitiDi(QStringLiteral("carlo@esempio.it")), QStringList{QStringLiteral("negozio")});
        // The editor must be gone before the count further down, which expects a single dialog of
        // this name.
        co_await chiuso(&sezione, "persona");

        // His entry opens the editor on what the ledger holds; Anna's own does not.
        co_await finche([&sezione] { return trova(&sezione, "gruppo.persona.carlo@esempio.it") != nullptr; },
                        "la riga di Carlo");
        // Anna's row is pressed first: had it opened an editor as well, there would be two by the
        // time Carlo's is counted.
        QTest::mouseClick(trova(&sezione, "gruppo.persona.anna@esempio.it"), Qt::LeftButton);
        QTest::mouseClick(trova(&sezione, "gruppo.persona.carlo@esempio.it"), Qt::LeftButton);
        d = co_await dialogo(&sezione, "persona");
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Modifica Carlo"));
        EXPECT_TRUE(bottone(d, QStringLiteral("persona.progetto.negozio"))->isChecked());
        EXPECT_EQ(sezione.findChildren<QDialog*>(QStringLiteral("persona")).size(), 1)
            << "none for Anna herself";
        bottone(d, QStringLiteral("persona.annulla"))->click();
        co_await chiuso(&sezione, "persona");

        // Carlo's own set-up screen.
        DispositivoApp carlo{QStringLiteral("carlo"), t->banco.cartella.filePath(QStringLiteral("carlo"))};
        co_await carlo.avvia();
        // Declared after Carlo's device, so it is destroyed before the application it works on.
        // The same holds for his section below.
        SchermataConfigurazione s(carlo.app());
        trova<QLineEdit>(&s, "configurazione.postino")->setText(t->banco.postino.indirizzo());
        bottone(&s, QStringLiteral("configurazione.verifica"))->click();
        co_await finche([&s] { return !s.occupata(); }, "la verifica");
        s.aggiorna();
        bottone(&s, QStringLiteral("configurazione.collega"))->click();
        co_await finche([&s] { return s.findChild<QDialog*>(QStringLiteral("campi")) != nullptr; },
                        "la domanda");
        auto* domanda = s.findChild<QDialog*>(QStringLiteral("campi"));
        domanda->findChild<QLineEdit*>(QStringLiteral("campi.0"))
            ->setText(QStringLiteral("carlo@esempio.it"));
        bottone(domanda, QStringLiteral("campi.conferma"))->click();
        AppStato* suo = &carlo.app();
        co_await finche([suo] { return suo->fase() == Fase::ingresso; }, "l'attesa di Carlo");
        const auto abbinamento = co_await t->anna.prossimo<EvAbbinamento>();
        // The email Carlo typed travels with his request, and ties the new device to the person
        // Anna entered above.
        EXPECT_EQ(abbinamento->abbinamento.persona,
                  std::optional<QString>(QStringLiteral("carlo@esempio.it")));
        // The id comes from the event Anna received and the code from Carlo's side, so the
        // confirmation joins what the two devices know of the same request.
        EXPECT_TRUE(co_await t->anna.app().confermaAbbinamento(abbinamento->abbinamento.id,
                                                               suo->codiceIngresso().value_or(QString())));
        co_await finche([suo] { return suo->fase() == Fase::pronto; }, "Carlo ammesso");
        // Admitted and connected are separate conditions. The agent's request below has to reach a
        // running connection, so both are waited for.
        co_await finche([&carlo] { return carlo.motore().collegato(); }, "Carlo collegato");
        co_await finche([&s] { return !s.occupata(); }, "la schermata libera");

        // Carlo's own section: no owner's buttons, his device not removable from itself.
        SezioneGruppo daCarlo(carlo.app());
        daCarlo.show();
        co_await finche([&daCarlo] { return trova(&daCarlo, "gruppo.persona.carlo@esempio.it") != nullptr; },
                        "la sezione di Carlo");
        for (const char* b : {"gruppo.progetti.nuovo", "gruppo.persone.nuova",
                              "gruppo.progetto.negozio.togli", "gruppo.persona.anna@esempio.it.togli"})
            EXPECT_FALSE(visibile(&daCarlo, b)) << b;
        EXPECT_EQ(trova(&daCarlo, QStringLiteral("gruppo.dispositivo.") + carlo.app().attivo()->io.pub() +
                                      QStringLiteral(".togli")),
                  nullptr);
        EXPECT_EQ(testoDi(&daCarlo, "gruppo.tu.titolo"), QStringLiteral("Tu: Carlo"));

        // The part before the slash is the project: "negozio/api" belongs to "negozio", the one
        // Carlo was given.
        auto chiesta = t->banco.tessel(Banco::chiedi(QStringLiteral("negozio/api"), QStringLiteral("s1")));
        const auto r = co_await carlo.prossimo<EvRichiesta>();
        EXPECT_EQ(r->richiesta.voce, QStringLiteral("negozio/api"));
        // The test ends at the request's arrival and nobody answers it, so the asking process is
        // killed and its end awaited while the pointer that owns it is still alive.
        chiesta->kill();
        co_await Banco::fine(chiesta.get());
    }(this));
}

} // namespace
