// The permissions section on a real group: a grant an agent's request got
// is listed with its countdown and revoked from here, after which the same
// session reaches a person again; limits change on a person's choice only.

#include "core/stato/modi.h"
#include "e2e/banco.h"
#include "supporto/attendi.h"
#include "supporto/widget_di_prova.h"
#include "ui/permessi/modello_limiti.h"
#include "ui/permessi/sezione_permessi.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QCoroTimer>
#include <QDialog>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Grants made with this choice last 30 minutes, which is why the countdown below is expected to
// start at 30: or 29:.
const Scelta sessione30{QString(modo::sessioneMinuti), 30};

// Counts the entries of the engine's own ledger whose envelope type equals tipo as a whole, over
// everything since the group was founded. An entry still on its way is not counted, so a check
// that nothing was published needs a wait before it.
qsizetype voci(const Motore& m, const char* tipo)
{
    return std::count_if(m.registro().cbegin(), m.registro().cend(),
                         [tipo](const Json& e) { return membro(membro(e, "busta"), "tipo") == tipo; });
}

// Waits until the named dialog is both present and visible under dove, then looks it up again to
// return it. The name is held as a bare pointer across the suspension, so it must outlive the
// wait; callers pass literals.
QCoro::Task<QDialog*> dialogo(QWidget* dove, const char* nome)
{
    co_await finche(
        [dove, nome] { return trova<QDialog>(dove, nome) && trova<QDialog>(dove, nome)->isVisible(); }, nome);
    co_return trova<QDialog>(dove, nome);
}

class SezioneDeiPermessi : public ::testing::Test
{
public:
    Banco banco;
    // Built from a path inside banco's folder, so banco has to be declared first; being declared
    // later, the device is also destroyed before the bench.
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    // Numbers the marker projects, so that calls within one test create segnale1, segnale2 and so
    // on, never the same name twice.
    int segnali = 0;

    // The point by which anything this device published before is in its
    // ledger: one more entry (a project nobody uses) published and folded.
    // The relay keeps arrival order, and the engine pushes in call order.
    QCoro::Task<> registroAlPasso()
    {
        const QString progetto = QStringLiteral("segnale") + QString::number(++segnali);
        AppStato::Operazione segnale = [progetto](Motore& m) {
            return m.creaProgetto(progetto, std::nullopt);
        };
        co_await anna.app().esegui(std::move(segnale));
        // Tests call this right after setting an error text by hand, so it also relies on a
        // successful operation clearing that text. EXPECT is used because an ASSERT macro contains
        // a plain return, which a coroutine cannot have.
        EXPECT_EQ(anna.app().errore(), std::nullopt);
        EXPECT_TRUE(anna.motore().stato().ambiti().contiene(progetto)) << progetto.toStdString();
    }
};

TEST_F(SezioneDeiPermessi, ConcessoElencatoRevocatoEChiestoDiNuovo)
{
    // The lambda captures nothing and gets the fixture as an argument, which is copied into the
    // coroutine's frame, so no step after a suspension depends on the closure.
    attendi([](SezioneDeiPermessi* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->banco.abbinaTessel(t->anna);
        SezionePermessi sezione(t->anna.app());
        sezione.show();
        EXPECT_TRUE(visibile(&sezione, "permessi.nessuno"));

        // The agent's process keeps running while its request is received and decided; its exit
        // code is awaited only after the decision, since the answer is what it is waiting for.
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/smtp"), QStringLiteral("lavoro")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, sessione30));
        EXPECT_EQ((co_await Banco::fine(p.get())).codice, 0);
        const Stato& stato = t->anna.motore().stato();
        co_await finche([&stato] { return stato.permessiAttivi().size() == 1; }, "il permesso");
        // The grant's id names its row, and the row's title, subtitle and button add a suffix to
        // that name. The wait above must come first, as there is no front grant until the decision
        // has reached the state.
        const QString riga = QStringLiteral("permessi.permesso.") + stato.permessiAttivi().front()->id;
        // The state changes before the widgets do, so the row needs a wait of its own.
        co_await finche([&sezione, &riga] { return trova(&sezione, riga) != nullptr; },
                        "la riga del permesso");
        EXPECT_FALSE(visibile(&sezione, "permessi.nessuno"));
        EXPECT_EQ(testoDi(&sezione, (riga + QStringLiteral(".titolo")).toUtf8().constData()),
                  QStringLiteral("sito/smtp"));
        const QString prima = testoDi(&sezione, (riga + QStringLiteral(".sottotitolo")).toUtf8().constData());
        EXPECT_TRUE(prima.contains(QStringLiteral(" · una sessione, fino alle "))) << prima.toStdString();
        // A grant just made reads 30:00 and one second later 29:59, so both beginnings are right.
        // Only a run that takes over a minute to get here, at 28:59, would fail.
        EXPECT_TRUE(prima.contains(QStringLiteral("(ancora 29:")) ||
                    prima.contains(QStringLiteral("(ancora 30:")))
            << prima.toStdString();
        // It counts down on its own.
        co_await finche(
            [&sezione, &riga, &prima] {
                // Any text other than the first will do, because how many seconds pass between two
                // looks varies.
                return testoDi(&sezione, (riga + QStringLiteral(".sottotitolo")).toUtf8().constData()) !=
                       prima;
            },
            "il conto alla rovescia", 5000);

        // "Annulla": nothing published.
        const Motore& motore = t->anna.motore();
        trova<QAbstractButton>(&sezione, riga + QStringLiteral(".bottone"))->click();
        QDialog* d = co_await dialogo(&sezione, "conferma");
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Revocare il permesso?"));
        trova<QAbstractButton>(d, "conferma.annulla")->click();
        // The flow has ended: a revocation it made would be published and folded by now.
        co_await finche(
            [&sezione] {
                // The running flow is a direct child of the section and disappears when it ends.
                // Counting entries straight after the click on cancel would pass even with a
                // revocation still under way.
                return sezione.findChildren<QObject*>(QStringLiteral("flusso"), Qt::FindDirectChildrenOnly)
                    .isEmpty();
            },
            "la revoca finita");
        EXPECT_EQ(voci(motore, "permesso-"), 0);

        // Remembered before the revocation, because approving the grant may already have added
        // questions; only the difference matters.
        const auto domande = t->anna.verifica.domande.size();
        trova<QAbstractButton>(&sezione, riga + QStringLiteral(".bottone"))->click();
        d = co_await dialogo(&sezione, "conferma");
        trova<QAbstractButton>(d, "conferma.conferma")->click();
        co_await finche([&sezione, &riga] { return trova(&sezione, riga) == nullptr; },
                        "il permesso revocato");
        // Exactly one over the whole test: the cancelled attempt added none and the confirmed one
        // is not published twice.
        EXPECT_EQ(voci(motore, "permesso-"), 1);
        EXPECT_EQ(t->anna.verifica.domande.size(), domande) << "revoking asks no verification";
        EXPECT_TRUE(visibile(&sezione, "permessi.nessuno"));

        // The same session now reaches a person.
        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/smtp"), QStringLiteral("lavoro")));
        // The request is identical to the first. Were the grant still in force it would be served
        // from it, and no request event would arrive here.
        const auto ancora = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_EQ(ancora->richiesta.voce, QStringLiteral("sito/smtp"));
        // Nobody decides this second request, so the process is killed and its end awaited before
        // it and the bench are destroyed.
        p->kill();
        co_await Banco::fine(p.get());
    }(this));
}

// Redraws publish no limit; a stored value none of the six is shown and
// cannot be chosen; a person's choice publishes exactly one, which replaces it.
TEST_F(SezioneDeiPermessi, UnLimiteSoloDaUnaScelta)
{
    attendi([](SezioneDeiPermessi* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        SezionePermessi sezione(t->anna.app());
        sezione.resize(700, 600);
        sezione.show();
        const Motore& motore = t->anna.motore();
        const Stato& stato = motore.stato();
        const QString db = QStringLiteral("sito/db");
        // Set through the engine, not the section, so this is the single "limite" entry that the
        // counts below start from.
        AppStato::Operazione trenta = [db](Motore& m) {
            return m.impostaLimite(db, QStringLiteral("minuti:30"));
        };
        co_await t->anna.app().esegui(std::move(trenta));
        co_await finche([&stato, &db] { return stato.limiteDi(db).has_value(); }, "il limite di 30 minuti");

        ModelloLimiti* modello = sezione.modelloLimiti();
        // Searches again at every call, since a redraw may rebuild the rows and leave a stored
        // index stale. Without a match it returns an invalid index, whose data is empty, so the
        // waits using it simply go on.
        const auto riga = [modello, &db] {
            for (int i = 0; i < modello->rowCount(); ++i)
                if (modello->index(i).data(Qt::DisplayRole).toString() == db)
                    return modello->index(i);
            return QModelIndex();
        };
        co_await finche(
            [&riga] {
                return riga().data(ModelloLimiti::Testo).toString() == QStringLiteral("fino a 30 min");
            },
            "la riga di sito/db");
        EXPECT_GT(modello->rowCount(), 1) << "the vault's items too";
        for (int i = 0; i < 10; ++i) {
            t->anna.app().impostaErrore(QStringLiteral("ridisegna %1").arg(i));
            // Not a guess: the redraw's zero-time timer fires before this one.
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        // Without this barrier the count could be taken before a limit wrongly published by a
        // redraw had arrived.
        co_await t->registroAlPasso();
        EXPECT_EQ(voci(motore, "limite"), 1);

        QListView* vista = sezione.elencoLimiti();
        vista->scrollTo(riga());
        vista->edit(riga());
        co_await finche(
            [vista] { return vista->findChild<QComboBox*>(QStringLiteral("permessi.limite.scelta")); },
            "il selettore");
        auto* scelta = vista->findChild<QComboBox*>(QStringLiteral("permessi.limite.scelta"));
        // The six choices plus the stored value, which is none of them and comes last.
        EXPECT_EQ(scelta->count(), 7);
        // Stands in for an ASSERT, which a coroutine cannot use: with fewer entries, item(6) below
        // would be a null pointer.
        if (scelta->count() != 7)
            co_return;
        EXPECT_EQ(scelta->currentText(), QStringLiteral("fino a 30 min"));
        EXPECT_FALSE(qobject_cast<QStandardItemModel*>(scelta->model())->item(6)->isEnabled());
        // More redraws with the selector open: it stays, and still nothing is published.
        for (int i = 0; i < 3; ++i)
            t->anna.app().impostaErrore(QStringLiteral("ancora %1").arg(i));
        co_await t->registroAlPasso(); // its fold redraws once more
        // Comparing pointers also catches a selector that was closed and opened again, which would
        // lose a choice in progress.
        EXPECT_EQ(vista->findChild<QComboBox*>(QStringLiteral("permessi.limite.scelta")), scelta)
            << "still open";
        EXPECT_EQ(voci(motore, "limite"), 1);

        // Home moves from the disabled entry at index 6 to index 0, "una-volta", as a person at
        // the keyboard would.
        QTest::keyClick(scelta, Qt::Key_Home);
        co_await finche([&stato, &db] { return stato.limiteDi(db) == QStringLiteral("una-volta"); },
                        "il limite scelto");
        // The 30 minutes set at the start and this choice; moving through the list published
        // nothing in between.
        EXPECT_EQ(voci(motore, "limite"), 2);
        co_await finche(
            [&riga] {
                return riga().data(ModelloLimiti::Testo).toString() == QStringLiteral("solo una volta");
            },
            "la riga aggiornata");
    }(this));
}

} // namespace
