// The main road end to end: complete devices (application state, engine,
// archive, secure store) with a real postino, a real vault-prova and tessel.

#include "core/stato/modi.h"
#include "gruppo_completo.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <QDir>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Choices passed as named values: GCC 12 may destroy twice a temporary
// argument of a coroutine called inside co_await.
const Scelta una{QString(modo::unaVolta), std::nullopt};
const Scelta rifiuto{QString(modo::rifiuta), std::nullopt};
// The second member is the duration in minutes, set for the session and token modes and left empty
// for the two modes that have none.
const Scelta sessione30{QString(modo::sessioneMinuti), 30};
const Scelta token60{QString(modo::tokenMinuti), 60};
// Offered once, against a request that includes a one-time code, where decidi turns it down; the
// token grant that goes through uses token60.
const Scelta token5{QString(modo::tokenMinuti), 5};

using StradaPrincipale = GruppoCompleto;

// gruppoCompleto does the whole enrolment, and the test then reads the roles from each application
// and the shared ledger from each engine.
TEST_F(StradaPrincipale, ILDispositiviEntranoConIlCodiceEIlRegistroCoincide)
{
    // The fixture comes in as a parameter because parameters are copied into the coroutine frame,
    // while a capture would stay in the closure object, which the frame does not keep alive. The
    // checks are EXPECT_ ones since ASSERT_ expands to a plain return, which a coroutine cannot
    // contain; after a failed check the body therefore goes on.
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        EXPECT_EQ(t->anna.app().fase(), Fase::pronto);
        EXPECT_EQ(t->anna.app().nomeGruppo(), QStringLiteral("Bottega"));
        EXPECT_TRUE(t->anna.app().sonoTitolare());
        EXPECT_TRUE(t->anna2.app().sonoTitolare()) << "an owner's second device approves as the owner";
        EXPECT_FALSE(t->carlo.app().sonoTitolare());
        EXPECT_EQ(t->carlo.app().miaEmail(), QStringLiteral("carlo@esempio.it"));
        // Each device catches up at its own pace, so the sizes are waited for instead of compared
        // once. Only the lengths are matched here, with Anna's ledger as the measure.
        co_await finche(
            [t] {
                return t->anna2.motore().registro().size() == t->anna.motore().registro().size() &&
                       t->carlo.motore().registro().size() == t->anna.motore().registro().size();
            },
            "lo stesso registro");
        // Anna's two devices and Carlo's one make three; the host is held apart and does not add
        // to this number.
        EXPECT_EQ(t->anna.motore().stato().dispositivi().size(), 3);
        EXPECT_EQ(t->anna.motore().stato().host().size(), 1);
    }(this));
}

// The text an agent asks with need not be the item's name: the answer names
// the item found, and tessel takes it.
TEST_F(StradaPrincipale, UnNomeScrittoDiversoTrovaLaVoce)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        // tessel is started and left waiting while the devices work. Banco::fine comes after the
        // decision: awaited before it, it would hold this coroutine back from the very decidi that
        // lets tessel end.
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("Sito/DB"), QStringLiteral("s1")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        // A failed check does not stop the body, so a request with no item found is compared as an
        // empty string instead of being dereferenced.
        EXPECT_EQ(r->richiesta.voceTrovata ? r->richiesta.voceTrovata->nome : QString(),
                  QStringLiteral("sito/db"));
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, una));
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("s3gr3t0\n"));
    }(this));
}

// Follows two requests for the same item, one approved once and one refused, and checks what
// tessel sees (exit code 0 with the values, 2 with no output) as well as what the other devices
// see.
TEST_F(StradaPrincipale, UnaVoltaArrivaATesselERifiutataNo)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        // The third argument lists the fields. The values come out one per line in the order
        // asked: username gives "app", password "s3gr3t0", host "db.sito.example". Requests
        // without this argument get the password alone.
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1"),
                                               QStringLiteral("username,password,host")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_EQ(r->richiesta.voceTrovata->nome, QStringLiteral("sito/db"));
        EXPECT_FALSE(r->richiesta.errore.has_value())
            << r->richiesta.errore.value_or(QString()).toStdString();
        // First time this item is asked for in the group; the restart test below shows the flag
        // turning false once an approval has gone through.
        EXPECT_TRUE(r->richiesta.nuovaVoce);
        EXPECT_EQ(r->richiesta.hostNome, QStringLiteral("agente"));
        // Carlo approves "sito" too, but his vault is locked: he sees why he can only refuse.
        const auto suCarlo = co_await t->carlo.prossimo<EvRichiesta>();
        EXPECT_EQ(suCarlo->richiesta.errore, QStringLiteral("vault bloccato su questo dispositivo"));
        // A failed attempt does not settle the request: Anna decides the same id right after this
        // and succeeds.
        EXPECT_FALSE(co_await t->carlo.app().decidi(r->richiesta.id, una));

        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, una));
        const auto propria = co_await t->anna.prossimo<EvGestita>();
        EXPECT_EQ(propria->id, r->richiesta.id) << "this device's own decision settles like any other";
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("app\ns3gr3t0\ndb.sito.example\n"));
        EXPECT_TRUE(t->anna.motore().stato().permessi().isEmpty()) << "once writes no permission";

        // The other devices drop the card when the relay says it was handled.
        co_await t->anna2.prossimo<EvGestita>();
        EXPECT_FALSE(t->anna2.motore().richieste().contiene(r->richiesta.id));

        // anna2 was also shown the first request, and this test did not read that event. It is
        // cleared before tessel starts again, so that r2 is the new request; clearing after the
        // start could drop the new one too.
        t->anna2.dimentica();
        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto r2 = co_await t->anna2.prossimo<EvRichiesta>();
        // decidi tells whether the decision went through, not whether it was a yes: a refusal that
        // is accepted returns true as well.
        EXPECT_TRUE(co_await t->anna2.app().decidi(r2->richiesta.id, rifiuto));
        u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 2) << u.err.toStdString();
        EXPECT_TRUE(u.out.isEmpty());
    }(this));
}

// Takes one 30-minute session grant through its whole use: given by a person, reused by a device
// alone, not stretched to other fields, and finally served with every device off.
TEST_F(StradaPrincipale, UnPermessoDiSessioneRispondeDaSoloEPoiSenzaDispositivi)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/smtp"), QStringLiteral("lavoro")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, sessione30));
        EXPECT_EQ((co_await Banco::fine(p.get())).out, QStringLiteral("smtp-pw\n"));
        // tessel can have its answer before the grant has reached anna2. Waiting here makes sure
        // both of Anna's devices know it before the same question is repeated.
        co_await finche([t] { return t->anna2.motore().stato().permessi().size() == 1; },
                        "il permesso su anna2");

        // Same session, the same field: answered by a device without a person.
        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/smtp"), QStringLiteral("lavoro")));
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("smtp-pw\n"));
        // An empty list on both devices shows that no card was left waiting for a person.
        EXPECT_TRUE(t->anna.motore().richieste().isEmpty() && t->anna2.motore().richieste().isEmpty());

        // Anything the permission was not given for goes to a person, and nothing is answered.
        for (const QString& campi : {QStringLiteral("username,password"), QStringLiteral("password,totp"),
                                     QStringLiteral("notes"), QStringLiteral("*")}) {
            // A grant covers a request as a whole or not at all. "password,totp" contains the
            // granted password, yet it goes to a person, and the refusal leaves the output empty
            // instead of handing over the covered half.
            p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/smtp"), QStringLiteral("lavoro"), campi));
            const auto chiesta = co_await t->anna.prossimo<EvRichiesta>();
            // The fields arrive as they were written: "*" is still a single "*" here, not expanded
            // into the item's fields.
            EXPECT_EQ(chiesta->richiesta.campi.join(u','), campi);
            EXPECT_TRUE(co_await t->anna.app().decidi(chiesta->richiesta.id, rifiuto));
            u = co_await Banco::fine(p.get());
            EXPECT_EQ(u.codice, 2) << campi.toStdString() << ": " << u.out.toStdString();
            EXPECT_TRUE(u.out.isEmpty()) << campi.toStdString();
        }

        // Nobody online: the relay answers from the deposit what the permission covers.
        t->anna.spegni();
        t->anna2.spegni();
        // Carlo approves this project too, so he goes off with the others; only then does a
        // successful answer have to come from the relay.
        t->carlo.spegni();
        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/smtp"), QStringLiteral("lavoro")));
        u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("smtp-pw\n"));
    }(this));
}

// Covers two limits of token grants: they cannot be given for a request with a one-time code, and
// once given they serve other sessions but only for the granted field.
TEST_F(StradaPrincipale, IlTotpSiCalcolaRispondendoEUnTokenValeDaUnAltraSessione)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        // A one-time code is computed when answering and never given to a token.
        auto p = t->banco.tessel(
            Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("uno"), QStringLiteral("password,totp")));
        const auto conTotp = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_FALSE(conTotp->richiesta.errore.has_value());
        // The mode is what is refused, not the request: the same id is still open and is approved
        // with a single-use choice just below.
        EXPECT_FALSE(co_await t->anna.app().decidi(conTotp->richiesta.id, token5));
        EXPECT_TRUE(
            t->anna.app().errore().value_or(QString()).contains(QStringLiteral("scelta non ammessa")));
        EXPECT_TRUE(co_await t->anna.app().decidi(conTotp->richiesta.id, una));
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        // Skipping empty parts drops the piece after the final newline, leaving the password and
        // the code. value() returns an empty string for a missing line, so short output fails the
        // checks instead of reading out of range.
        const QStringList righe = u.out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(righe.value(0), QStringLiteral("s3gr3t0")) << u.out.toStdString();
        // The code changes with time, so only its length can be fixed.
        EXPECT_EQ(righe.value(1).size(), 6) << "a six-digit code";

        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("uno")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, token60));
        EXPECT_EQ((co_await Banco::fine(p.get())).out, QStringLiteral("s3gr3t0\n"));
        co_await finche([t] { return t->anna.motore().stato().permessi().size() == 1; },
                        "il permesso del token");
        // begin() is the token grant only because the wait above saw exactly one permission; the
        // single-use approval before it wrote none. The reference is used up before the next
        // co_await, while the map cannot change under it.
        const Permesso& permesso = t->anna.motore().stato().permessi().begin()->second;
        EXPECT_TRUE(permesso.perToken());
        // The grant is tied to a key other than that of the session that asked, in keeping with
        // session "due" being served by it below.
        EXPECT_NE(permesso.bustaPub, r->richiesta.sessionePub);
        EXPECT_EQ(permesso.campi, QStringList{QStringLiteral("password")});

        // Another session proves the token and is answered without a person.
        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("due")));
        u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("s3gr3t0\n"));

        // With the token, a one-time code or another field still needs a person.
        for (const QString& campi : {QStringLiteral("password,totp"), QStringLiteral("username")}) {
            p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("due"), campi));
            const auto chiesta = co_await t->anna.prossimo<EvRichiesta>();
            EXPECT_TRUE(co_await t->anna.app().decidi(chiesta->richiesta.id, rifiuto));
            u = co_await Banco::fine(p.get());
            EXPECT_EQ(u.codice, 2) << campi.toStdString() << ": " << u.out.toStdString();
        }
    }(this));
}

// Sends two approvals for one request from Anna's two devices at the same time, and checks that
// one is taken, the other is told why it was not, and tessel prints the secret once.
TEST_F(StradaPrincipale, DueDispositiviRispondonoInsiemeEUnoSoloVince)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("gara")));
        const auto r1 = co_await t->anna.prossimo<EvRichiesta>();
        // anna2 has to know the request too before it can decide on it, so both events are awaited
        // before either answer starts.
        co_await t->anna2.prossimo<EvRichiesta>();
        // Empty means no reply yet, which a plain bool could not tell apart from a lost race.
        std::optional<bool> uno, due;
        // Nobody awaits these tasks, so id is taken by value and lives in each coroutine's own
        // frame. The esito pointers refer to the outer frame, which stays alive because the wait
        // below holds it until both are written.
        auto decidi = [](AppStato* app, QString id, std::optional<bool>* esito) -> QCoro::Task<> {
            const bool vinto = co_await app->decidi(id, una);
            *esito = vinto;
        };
        // Both calls are left without co_await on purpose: a QCoro task starts at once and keeps
        // running when its handle is dropped. Awaiting the first would finish it before the second
        // began, and there would be no race.
        decidi(&t->anna.app(), r1->richiesta.id, &uno);
        decidi(&t->anna2.app(), r1->richiesta.id, &due);
        // This tests that both optionals are filled, not that their values are true; one of them
        // is expected to hold false.
        co_await finche([&] { return uno && due; }, "le due risposte");
        EXPECT_NE(*uno, *due) << "exactly one device wins";
        AppStato& perdente = *uno ? t->anna2.app() : t->anna.app();
        EXPECT_EQ(perdente.errore(), QStringLiteral("un altro dispositivo aveva già risposto"));
        EXPECT_EQ((co_await Banco::fine(p.get())).out, QStringLiteral("s3gr3t0\n"));
    }(this));
}

TEST_F(StradaPrincipale, UnaVoceCheRompeUnaRegolaLaRifiutanoTutti)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        // The size taken next is the baseline for Carlo's ledger as well as Anna's, so he must
        // have caught up first, or entries still on their way would look like growth.
        co_await finche(
            [t] { return t->carlo.motore().registro().size() == t->anna.motore().registro().size(); },
            "carlo al passo");
        const auto prima = t->anna.motore().registro().size();
        // A colleague may not add projects: the relay folds the same rules and refuses it.
        AppStato::Operazione progetto = [](Motore& m) {
            return m.creaProgetto(QStringLiteral("blog"), std::nullopt);
        };
        co_await t->carlo.app().esegui(std::move(progetto));
        const QString errore = t->carlo.app().errore().value_or(QString());
        // esegui's outcome is read from the application's error. Only the prefix with the HTTP
        // status is matched, as the rest is the relay's own wording.
        EXPECT_TRUE(errore.startsWith(QStringLiteral("postino 422: "))) << errore.toStdString();
        // Nothing reached any device's ledger.
        EXPECT_EQ(t->anna.motore().registro().size(), prima);
        // Carlo's own ledger is checked too: the entry he proposed must not remain on his device
        // after the refusal.
        EXPECT_EQ(t->carlo.motore().registro().size(), prima);
        EXPECT_FALSE(t->anna2.motore().stato().ambiti().contiene(QStringLiteral("blog")));
    }(this));
}

TEST_F(StradaPrincipale, IlPostinoRipartEENullaSiPerde)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        t->banco.postino.ferma();
        // The loss has to be noticed before the relay comes back; otherwise the later wait for a
        // connection could be met by the old state and prove nothing.
        co_await finche([t] { return !t->anna.motore().collegato(); }, "anna scollegata");
        co_await t->anna.prossimo<EvErrore>(); // the failed cycle is reported, then retried
        t->banco.postino.avvia();
        // A longer limit than the default, since the devices come back through their own retries.
        co_await finche([t] { return t->anna.motore().collegato() && t->anna2.motore().collegato(); },
                        "di nuovo collegati", 40'000);
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("dopo")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, una));
        EXPECT_EQ((co_await Banco::fine(p.get())).out, QStringLiteral("s3gr3t0\n"));
    }(this));
}

// An answer the relay never received is not a decision: the request stays, to be decided again.
TEST_F(StradaPrincipale, UnaRispostaCheNonArrivaLasciaLaRichiesta)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("rete")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        const QString id = r->richiesta.id;
        t->banco.postino.ferma();
        // With the relay down even a refusal fails: decidi returns false and sets the error, and
        // the request is kept.
        EXPECT_FALSE(co_await t->anna.app().decidi(id, rifiuto));
        EXPECT_TRUE(t->anna.app().errore().has_value());
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id)) << "still there to be decided again";

        t->banco.postino.avvia();
        co_await finche([t] { return t->anna.motore().collegato(); }, "anna di nuovo collegata", 40'000);
        EXPECT_TRUE(co_await t->anna.app().decidi(id, rifiuto));
        // The counterpart of the check made during the outage: once the answer is delivered, the
        // request leaves the list.
        EXPECT_FALSE(t->anna.motore().richieste().contiene(id));
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 2) << "tessel waited through the outage: " << u.err.toStdString();
    }(this));
}

// Records key, ledger size and history before a restart, compares them after it, and then serves a
// new request to show that the restarted device still works.
TEST_F(StradaPrincipale, LApplicazioneRipartCConLoStessoStato)
{
    attendi([](StradaPrincipale* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("prima")));
        const auto prima = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_TRUE(prima->richiesta.nuovaVoce);
        EXPECT_TRUE(co_await t->anna.app().decidi(prima->richiesta.id, una));
        EXPECT_EQ((co_await Banco::fine(p.get())).out, QStringLiteral("s3gr3t0\n"));
        const QString pub = t->anna.app().attivo()->io.pub();
        const auto registro = t->anna.motore().registro().size();
        // The history entry can arrive after tessel has its answer. Copied too early, the list
        // would be empty, and comparing it after the restart would show nothing.
        co_await finche([t] { return !t->anna.motore().storico().isEmpty(); }, "lo storico della risposta");
        const QList<Json> storico = t->anna.motore().storico();
        co_await t->anna.riavvia();
        // The engine is fetched again through anna after the restart, and compared with copies
        // taken before it, so nothing here depends on an object from the earlier run.
        EXPECT_EQ(t->anna.motore().storico(), storico) << "the history comes from the archive";
        EXPECT_EQ(t->anna.app().attivo()->io.pub(), pub) << "same device key";
        EXPECT_EQ(t->anna.app().fase(), Fase::pronto);
        EXPECT_EQ(t->anna.motore().registro().size(), registro) << "the ledger comes from the archive";
        EXPECT_TRUE(t->anna.app().vaultSbloccato()) << "the vault session is restored";
        EXPECT_FALSE(t->anna.app().errore().has_value())
            << t->anna.app().errore().value_or(QString()).toStdString();
        co_await finche([t] { return t->anna.motore().collegato(); }, "collegata dopo il riavvio");

        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("dopo")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_FALSE(r->richiesta.nuovaVoce) << "items already explained are remembered";
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, una));
        EXPECT_EQ((co_await Banco::fine(p.get())).out, QStringLiteral("s3gr3t0\n"));
    }(this));
}

} // namespace
