// The home screen on real engines: layout by width, header and group
// selector, each banner, the pending list and who may confirm a pairing.

#include "e2e/gruppo_completo.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "supporto/widget_di_prova.h"
#include "ui/home/home.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QToolButton>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

TEST(Home, LarghezzaTitoloEBanner)
{
    attendi([]() -> QCoro::Task<> {
        Banco banco;
        DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
        co_await banco.fonda(anna);
        Home home(anna.app());
        home.resize(801, 600);
        home.show();
        EXPECT_TRUE(home.conRail());
        EXPECT_TRUE(trova(&home, QStringLiteral("home.rail")));
        home.resize(800, 600);
        EXPECT_FALSE(home.conRail());
        EXPECT_TRUE(trova(&home, QStringLiteral("home.barra")));
        EXPECT_EQ(testoDi(&home, "home.titolo"), QStringLiteral("Serrapasso · Richieste"));
        EXPECT_EQ(trova<QToolButton>(&home, QStringLiteral("home.gruppi"))->toolTip(),
                  QStringLiteral("Aggiungi un gruppo"));
        trova<QAbstractButton>(&home, QStringLiteral("home.sezione.storico"))->click();
        EXPECT_EQ(home.sezione(), 2);
        EXPECT_EQ(testoDi(&home, "home.titolo"), QStringLiteral("Serrapasso · Storico"));
        home.scegliSezione(0);

        // Nothing waits: the empty text; nothing wrong: no banner.
        co_await finche([&home] { return visibile(&home, "home.richieste.vuoto"); }, "il testo vuoto");
        for (const char* b : {"home.banner.postino", "home.banner.persona", "home.banner.vault",
                              "home.banner.aggiornamento", "home.banner.scarico", "home.banner.errore"})
            EXPECT_FALSE(visibile(&home, b)) << b;

        co_await anna.app().bloccaVault();
        co_await finche([&home] { return visibile(&home, "home.banner.vault"); }, "il banner del vault");
        EXPECT_EQ(testoDi(&home, "home.banner.vault.testo"),
                  QStringLiteral("Vault bloccato: senza sbloccarlo puoi solo rifiutare."));
        EXPECT_TRUE(visibile(&home, "home.banner.vault.azione"));

        anna.app().impostaErrore(QStringLiteral("postino non raggiungibile: connessione rifiutata"));
        co_await finche([&home] { return visibile(&home, "home.banner.errore"); }, "il banner dell'errore");
        trova<QAbstractButton>(&home, QStringLiteral("home.banner.errore.azione"))->click();
        co_await finche([&home] { return !visibile(&home, "home.banner.errore"); }, "OK toglie l'errore");

        home.impostaAggiornamento({QStringLiteral("0.8.0"), std::nullopt});
        co_await finche([&home] { return visibile(&home, "home.banner.aggiornamento"); },
                        "la nuova versione");
        EXPECT_EQ(testoDi(&home, "home.banner.aggiornamento.testo"),
                  QStringLiteral("C'è la versione 0.8.0 (questa è 0.7.1)."));
        EXPECT_TRUE(visibile(&home, "home.banner.aggiornamento.azione"));
        home.impostaAggiornamento({QStringLiteral("0.8.0"), 0.42});
        co_await finche([&home] { return visibile(&home, "home.banner.scarico"); }, "lo scaricamento");
        EXPECT_EQ(testoDi(&home, "home.banner.scarico.testo"),
                  QStringLiteral("Scarico l'aggiornamento: 42%"));
        EXPECT_FALSE(visibile(&home, "home.banner.aggiornamento.azione")) << "no Aggiorna while downloading";

        banco.postino.ferma();
        co_await finche([&home] { return visibile(&home, "home.banner.postino"); }, "il banner del postino");
        EXPECT_EQ(testoDi(&home, "home.banner.postino.testo"),
                  QStringLiteral("Non collegato al postino: riprovo da solo."));
    }());
}

class HomeDelGruppo : public GruppoCompleto
{};

// Requests appear as rows and go once decided on this device; a pairing for
// Anna shows "Conferma" to Anna and nothing to Carlo, a colleague.
TEST_F(HomeDelGruppo, RigheEConferme)
{
    attendi([](HomeDelGruppo* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        Home daAnna(t->anna.app());
        Home daCarlo(t->carlo.app());
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        const QString riga = QStringLiteral("home.riga.richiesta.") + r->richiesta.id;
        co_await finche([&daAnna, &riga] { return daAnna.findChild<QWidget*>(riga) != nullptr; }, "la riga");
        EXPECT_FALSE(trova(&daAnna, QStringLiteral("home.richieste.vuoto"))->isVisibleTo(&daAnna));
        EXPECT_EQ(trova<QLabel>(&daAnna, riga + QStringLiteral(".titolo"))->text(),
                  QStringLiteral("«sito/db» per agente"));

        DispositivoApp terzo{QStringLiteral("anna3"), t->banco.cartella.filePath(QStringLiteral("anna3"))};
        co_await terzo.avvia();
        const InfoGruppo info = co_await terzo.app().leggiGruppo(t->banco.postino.indirizzo());
        co_await terzo.app().impostaPostino(info);
        QCoro::Task<> ingresso = terzo.app().unisciti(QStringLiteral("anna@esempio.it"));
        const auto a = co_await t->anna.prossimo<EvAbbinamento>();
        const QString bottone =
            QStringLiteral("home.riga.abbinamento.") + a->abbinamento.id + QStringLiteral(".bottone");
        co_await finche([&daAnna, &bottone] { return daAnna.findChild<QWidget*>(bottone) != nullptr; },
                        "la riga dell'abbinamento");
        EXPECT_TRUE(trova(&daAnna, bottone)->isVisibleTo(&daAnna));
        // The relay shows a pairing only to whoever may confirm it; the row's
        // own rule (no "Conferma" otherwise) is in the rows' table.
        EXPECT_EQ(trova(&daCarlo, bottone), nullptr);
        EXPECT_EQ(t->carlo.inCoda<EvAbbinamento>(), 0);
        terzo.app().annullaIngresso();
        co_await ingresso; // ended by the cancel: no frame left waiting when the test ends

        const Scelta rifiuta{QStringLiteral("rifiuta"), std::nullopt};
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, rifiuta));
        co_await finche([&daAnna, &riga] { return daAnna.findChild<QWidget*>(riga) == nullptr; },
                        "la riga tolta");
        co_await Banco::fine(p.get());
    }(this));
}

// Carlo's person expires while his device stays in the group: his home says
// so, although his device still has the colleague e-mail it joined with.
TEST_F(HomeDelGruppo, LaPersonaScadutaDalRegistro)
{
    attendi([](HomeDelGruppo* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        Home daCarlo(t->carlo.app());
        EXPECT_FALSE(visibile(&daCarlo, "home.banner.persona"));
        EXPECT_EQ(t->carlo.app().collega(), std::optional<QString>(QStringLiteral("carlo@esempio.it")));
        const qint64 fra = t->anna.app().protocollo().adesso() + 3;
        AppStato::Operazione scade = [fra](Motore& m) {
            return m.salvaPersona({QStringLiteral("sito")}, QStringLiteral("carlo@esempio.it"),
                                  QStringLiteral("Carlo"), QStringLiteral("collega"), fra);
        };
        co_await t->anna.app().esegui(std::move(scade));
        co_await finche([&daCarlo] { return visibile(&daCarlo, "home.banner.persona"); },
                        "la persona scaduta", 20'000);
        EXPECT_EQ(
            testoDi(&daCarlo, "home.banner.persona.testo"),
            QStringLiteral("La tua persona è scaduta o è stata tolta dal gruppo: non ricevi più richieste."));
    }(this));
}

// The list's order: stores before access requests, whatever came first.
TEST_F(HomeDelGruppo, LOrdineDellElenco)
{
    attendi([](HomeDelGruppo* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        Home home(t->anna.app());
        home.resize(1000, 700);
        home.show();
        auto chiesta = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        QFile valore(t->banco.cartella.filePath(QStringLiteral("valore")));
        valore.open(QIODevice::WriteOnly);
        valore.write("nuovo");
        valore.close();
        auto salva = t->banco.tessel({QStringLiteral("salva"), QStringLiteral("sito/nuovo"),
                                      QStringLiteral("--raccolta"), QStringLiteral("Progetto sito"),
                                      QStringLiteral("--motivo"), QStringLiteral("prove"),
                                      QStringLiteral("--sessione"), QStringLiteral("s2"),
                                      QStringLiteral("--password"), valore.fileName()});
        const auto s = co_await t->anna.prossimo<EvStore>();
        const QString rigaStore = QStringLiteral("home.riga.store.") + s->store.id;
        const QString rigaRichiesta = QStringLiteral("home.riga.richiesta.") + r->richiesta.id;
        co_await finche([&] { return trova(&home, rigaStore) && trova(&home, rigaRichiesta); },
                        "le due righe");
        co_await finche([&] { return trova(&home, rigaStore)->y() != trova(&home, rigaRichiesta)->y(); },
                        "disposte");
        EXPECT_LT(trova(&home, rigaStore)->y(), trova(&home, rigaRichiesta)->y());
        chiesta->kill();
        salva->kill();
        co_await Banco::fine(chiesta.get());
        co_await Banco::fine(salva.get());
    }(this));
}

} // namespace
