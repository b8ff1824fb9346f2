// The window's pieces with a real application state: the root view across
// phases, the shared confirmation, the tray's count.

#include "app_stato/in_attesa.h"
#include "e2e/gruppo_completo.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "supporto/widget_di_prova.h"
#include "ui/dialoghi.h"
#include "ui/finestra_principale.h"
#include "ui/home/home.h"
#include "ui/icone.h"
#include "ui/navigatore.h"
#include "ui/radice.h"
#include "ui/vassoio.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The root follows the phase, keeps its pages, and typed text survives the redraws.
TEST(Radice, DallAvvioAllaHomeSenzaPerdereNiente)
{
    attendi([]() -> QCoro::Task<> {
        // Declared first so that it is destroyed last: the folders of io and prima lie inside its
        // own.
        Banco banco;
        DispositivoApp io{QStringLiteral("io"), banco.cartella.filePath(QStringLiteral("io"))};
        AppStato::Opzioni opzioni;
        // A folder and a secrets service of its own keep this state apart from io, which goes
        // through the real start below.
        opzioni.cartella = banco.cartella.filePath(QStringLiteral("prima"));
        opzioni.servizioSegreti = QStringLiteral("serrapasso-prova-radice");
        AppStato prima(opzioni);
        Radice vuota(prima);
        // Nothing has started prima, so its view stays on the start-up page.
        EXPECT_EQ(vuota.paginaAttuale()->objectName(), QStringLiteral("radice.avvio"));
        // The view is never shown, so isVisible() would be false for everything in it. isVisibleTo
        // asks whether the widget would appear if the view did.
        EXPECT_TRUE(trova(&vuota, "radice.avvio.occupato")->isVisibleTo(&vuota));
        // A start-up failure replaces the busy indicator with its text.
        prima.impostaErrore(QStringLiteral("avvio: nessun portachiavi"));
        co_await finche([&vuota] { return trova(&vuota, "radice.avvio.errore")->isVisibleTo(&vuota); },
                        "l'errore d'avvio");
        EXPECT_EQ(trova<QLabel>(&vuota, "radice.avvio.errore")->text(),
                  QStringLiteral("avvio: nessun portachiavi"));
        EXPECT_FALSE(trova(&vuota, "radice.avvio.occupato")->isVisibleTo(&vuota));

        co_await io.avvia();
        Radice radice(io.app());
        co_await finche(
            [&radice] { return radice.paginaAttuale()->objectName() == QLatin1String("configurazione"); },
            "la configurazione");
        QWidget* configurazione = radice.paginaAttuale();
        // This field plays the part of text a person has typed. It belongs to the page, so a page
        // rebuilt on a redraw would take the field with it.
        auto* campo = new QLineEdit(configurazione);
        configurazione->layout()->addWidget(campo);
        campo->setText(QStringLiteral("https://postino.esempio.it"));
        // Each new error text changes the state the view follows, giving it twenty reasons to
        // redraw.
        for (int i = 0; i < 20; ++i)
            io.app().impostaErrore(QStringLiteral("ridisegna %1").arg(i));
        co_await finche([&radice] { return radice.paginaAttuale() != nullptr; }, "un giro");
        EXPECT_EQ(radice.paginaAttuale(), configurazione);
        EXPECT_EQ(campo->text(), QStringLiteral("https://postino.esempio.it"));

        QWidget* primaDellaHome = configurazione;
        co_await banco.fondaGruppo(io);
        co_await finche([&radice] { return radice.paginaAttuale()->objectName() == QLatin1String("home"); },
                        "la home");
        EXPECT_EQ(campo->text(), QStringLiteral("https://postino.esempio.it")) << "the set-up page was kept";
        // Moves away from section 0, so that finding 0 at the end proves a reset and not that
        // nothing had moved.
        radice.home()->scegliSezione(2);
        co_await io.app().aggiungiGruppo();
        // Compares pointers, not object names: the very same page must return, not a fresh one
        // that looks alike.
        co_await finche([&radice, primaDellaHome] { return radice.paginaAttuale() == primaDellaHome; },
                        "di nuovo la configurazione, la stessa pagina");
        // Left before it was made: back at the requests, not the section open before.
        co_await io.app().annullaNuovoGruppo();
        co_await finche([&radice] { return radice.paginaAttuale()->objectName() == QLatin1String("home"); },
                        "di nuovo la home");
        // Cancelling leads back to a home whose section is the first one, although 2 was chosen
        // above.
        EXPECT_EQ(radice.home()->sezione(), 0);
    }());
}

// The confirmation answers without a nested loop, however it is closed,
// while timers keep firing.
TEST(Conferma, EscChiusuraEConferma)
{
    // Shared by the cases that do not destroy their parent, which is why each must leave no dialog
    // behind: the next findChild could pick up the old one.
    QWidget genitore;
    genitore.show();
    int battiti = 0;
    QTimer battito;
    QObject::connect(&battito, &QTimer::timeout, [&battiti] { ++battiti; });
    // At 5 ms it has room for several beats in the 40 ms each dialog stays open.
    battito.start(5);
    struct Caso
    {
        const char* come;
        bool attesa;
    };
    const Caso casi[] = {
        {"esc", false}, {"chiudi", false}, {"conferma", true}, {"annulla", false}, {"genitore", false}};
    for (const Caso& c : casi) {
        // The "genitore" case destroys the dialog's parent while the question is open. It gets a
        // parent of its own on the heap, since the shared one lives on the stack and serves the
        // other cases.
        std::unique_ptr<QWidget> proprio;
        QWidget* sopra = &genitore;
        if (std::string_view(c.come) == "genitore") {
            proprio = std::make_unique<QWidget>();
            proprio->show();
            sopra = proprio.get();
        }
        const int primaDi = battiti;
        const QString come = QString::fromLatin1(c.come);
        // Values come in as parameters because a coroutine copies those into its own frame, while
        // captures stay in the lambda object. The address of proprio is passed so that the body
        // can destroy the parent itself.
        const bool risposta =
            attendi([](QWidget* dove, QString modo, std::unique_ptr<QWidget>* suo) -> QCoro::Task<bool> {
                TestiConferma testi;
                testi.titolo = QStringLiteral("Togli la persona?");
                testi.corpo = QStringLiteral("Non riceverà più richieste.");
                // The task is kept and not awaited yet: the dialog is already there when the call
                // returns, and awaiting at once would wait for an answer that only the lines below
                // give.
                QCoro::Task<bool> domanda = conferma(dove, testi);
                auto* dialogo = dove->findChild<QDialog*>(QStringLiteral("conferma"));
                // An ASSERT macro contains a plain return, which a coroutine may not have, so the
                // case is abandoned with an exception.
                if (!dialogo)
                    throw std::runtime_error("nessun dialogo");
                // Open for a while: the loop (and its timer) runs on meanwhile.
                co_await QCoro::sleepFor(std::chrono::milliseconds(40));
                // Each way of closing is one branch. The last serves two cases through the
                // button's name: "conferma" presses "conferma.conferma" and "annulla" presses
                // "conferma.annulla".
                if (modo == QLatin1String("esc"))
                    QTest::keyClick(dialogo, Qt::Key_Escape);
                else if (modo == QLatin1String("chiudi"))
                    dialogo->close();
                else if (modo == QLatin1String("genitore"))
                    suo->reset();
                else
                    dialogo->findChild<QPushButton*>(QStringLiteral("conferma.") + modo)->click();
                // The question may have been answered by now; awaiting the task gives its result
                // either way.
                co_return co_await domanda;
            }(sopra, come, &proprio));
        EXPECT_EQ(risposta, c.attesa) << c.come;
        // A dialog may be deleted only once the event loop runs again, so its end is awaited and
        // not checked on the spot.
        EXPECT_TRUE(QTest::qWaitFor([&genitore] { return genitore.findChildren<QDialog*>().isEmpty(); }))
            << c.come << ": the dialog is gone";
        EXPECT_GT(battiti, primaDi) << c.come << ": the loop kept running";
    }
}

TEST(ChiediTesto, IlTestoScrittoOppureNiente)
{
    QWidget genitore;
    genitore.show();
    // The same text is typed in both rounds. Return must hand it back, and Esc must give no value
    // at all, neither the typed text nor the initial one.
    for (const bool conferma : {true, false}) {
        const std::optional<QString> letto =
            attendi([](QWidget* dove, bool si) -> QCoro::Task<std::optional<QString>> {
                TestiDomanda testi;
                testi.titolo = QStringLiteral("Nome del dispositivo");
                testi.iniziale = QStringLiteral("portatile");
                QCoro::Task<std::optional<QString>> domanda = chiediTesto(dove, testi);
                // Looked up before the first await, so chiediTesto must have built the dialog by
                // the time it returns its task.
                auto* dialogo = dove->findChild<QDialog*>(QStringLiteral("domanda"));
                auto* campo = dialogo->findChild<QLineEdit*>(QStringLiteral("domanda.testo"));
                campo->setText(QStringLiteral("portatile di Anna"));
                // The key goes to the field and not to a button: pressing Return while typing has
                // to be enough to accept.
                if (si)
                    QTest::keyClick(campo, Qt::Key_Return);
                else
                    QTest::keyClick(dialogo, Qt::Key_Escape);
                co_return co_await domanda;
            }(&genitore, conferma));
        EXPECT_EQ(letto,
                  conferma ? std::optional<QString>(QStringLiteral("portatile di Anna")) : std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([&genitore] { return genitore.findChildren<QDialog*>().isEmpty(); }));
    }
}

TEST(Finestra, ChiudereNascondeOMinimizza)
{
    QWidget* radice = new QWidget;
    // The second argument says a tray is present, so closing may hide the window: there is a way
    // to bring it back.
    FinestraPrincipale finestra(radice, true);
    finestra.mostraFinestra();
    finestra.close();
    EXPECT_FALSE(finestra.isVisible()) << "hidden to the tray";
    finestra.mostraFinestra();
    EXPECT_TRUE(finestra.isVisible());

    // From here on hiding would leave no way back, so close() must keep the window visible.
    finestra.impostaVassoio(false);
    finestra.close();
    EXPECT_TRUE(finestra.isVisible()) << "without a tray the window stays reachable";
    EXPECT_TRUE(finestra.azioneEsci()->shortcut() == QKeySequence(QKeySequence::Quit));
    // Exactly one action may carry the shortcut: Qt treats a key shared by two active actions as
    // ambiguous and triggers neither.
    EXPECT_EQ(finestra.findChildren<QAction*>(QStringLiteral("finestra.esci")).size(), 1);

    // Lifts the rule that close() keeps the window around. The tray is still absent here, so a
    // window that goes away shows this call at work.
    finestra.permettiChiusura();
    finestra.close();
    EXPECT_FALSE(finestra.isVisible());
}

TEST(Navigatore, PagineSopraLaRadice)
{
    auto* radice = new QWidget;
    Navigatore nav(radice);
    nav.apri(new QLabel(QStringLiteral("scheda")));
    nav.apri(new QLabel(QStringLiteral("sopra")));
    // The root counts as a page: one plus the two opened gives 3.
    EXPECT_EQ(nav.profondita(), 3);
    EXPECT_TRUE(nav.indietro());
    // Going back uncovers the page below, not the root.
    EXPECT_EQ(qobject_cast<QLabel*>(nav.currentWidget())->text(), QStringLiteral("scheda"));
    nav.allaRadice();
    EXPECT_EQ(nav.currentWidget(), radice);
    // With only the root left there is nothing to go back to, and the answer says so.
    EXPECT_FALSE(nav.indietro()) << "the root stays";
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class VassoioConteggio : public GruppoCompleto
{};

// The tooltip counts what waits and follows this device's own decisions.
TEST_F(VassoioConteggio, SegueLeRichiesteELeDecisioniDiQuestoDispositivo)
{
    attendi([](VassoioConteggio* t) -> QCoro::Task<> {
        // The group has to be complete before the tray reads anna's state on the next line.
        co_await t->gruppoCompleto();
        Vassoio vassoio(t->anna.app());
        vassoio.mostra();
        // With nothing waiting the tooltip is the bare name, without a zero.
        EXPECT_EQ(vassoio.suggerimento(), QStringLiteral("Serrapasso"));
        auto p1 = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        auto p2 = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/api"), QStringLiteral("s2")));
        // The requests come in from outside on their own time, so the count is awaited and not
        // read at once.
        co_await finche(
            [&vassoio] { return vassoio.suggerimento() == QStringLiteral("Serrapasso · 2 in attesa"); },
            "due in attesa");
        // A copy of the key, because the entry it comes from leaves the map once the request is
        // decided. After that begin() is the other request, which is how the second one is found
        // below.
        const QString id = t->anna.motore().richieste().begin()->first;
        const Scelta rifiuta{QStringLiteral("rifiuta"), std::nullopt};
        EXPECT_TRUE(co_await t->anna.app().decidi(id, rifiuta));
        // Read with no wait in between: the new count must be in place by the time decidi has
        // finished.
        EXPECT_EQ(vassoio.suggerimento(), QStringLiteral("Serrapasso · 1 in attesa"))
            << "recounted on this device's own decision";
        const QString altro = t->anna.motore().richieste().begin()->first;
        EXPECT_TRUE(co_await t->anna.app().decidi(altro, rifiuta));
        EXPECT_EQ(vassoio.suggerimento(), QStringLiteral("Serrapasso"));
        // Both askers are awaited so that neither is still running when the fixture is taken down.
        co_await Banco::fine(p1.get());
        co_await Banco::fine(p2.get());
    }(this));
}

// Two groups on two relays, each with its engine and its agent: the tray
// counts both, and follows a decision taken on this device.
TEST(VassoioDueGruppi, ContaTuttiIGruppiELeDecisioniDiQui)
{
    attendi([]() -> QCoro::Task<> {
        Banco banco;
        // Declared before anna, so the second relay is still there while her engines are being
        // destroyed.
        PostinoDiProva secondo;
        // A separate home for the second agent keeps its pairing from mixing with the first one's.
        QTemporaryDir casaSeconda;
        DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
        co_await banco.fonda(anna);
        co_await banco.abbinaTessel(anna);
        // Opens the set-up of a further group, which the next line completes on the second relay.
        co_await anna.app().aggiungiGruppo();
        co_await banco.fondaGruppo(anna, &secondo);
        co_await banco.abbinaTessel(anna, secondo.indirizzo(), casaSeconda.path());
        // Checked with co_return, since ASSERT cannot be used in a coroutine. Without it the
        // pointers taken below could be null.
        if (anna.app().gruppi().size() != 2u || !anna.app().gruppi().back()->motore) {
            ADD_FAILURE() << "two groups with their engines expected";
            co_return;
        }
        // Borrowed pointers: the groups own their engines, and both groups stay in place until the
        // test ends.
        Motore* primo = anna.app().gruppi().front()->motore.get();
        Motore* altro = anna.app().gruppi().back()->motore.get();

        Vassoio vassoio(anna.app());
        vassoio.mostra();
        EXPECT_EQ(vassoio.suggerimento(), QStringLiteral("Serrapasso"));
        auto p1 = banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        auto p2 =
            banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s2")), casaSeconda.path());
        co_await finche(
            [&vassoio] { return vassoio.suggerimento() == QStringLiteral("Serrapasso · 2 in attesa"); },
            "una richiesta per gruppo");
        // The total of two could also come from one group counted twice or holding both, so each
        // engine is checked for one request.
        EXPECT_EQ(primo->richieste().size(), 1u);
        EXPECT_EQ(altro->richieste().size(), 1u);

        // The home screen of the second group: its title, and the first group's count on the selector.
        Home home(anna.app());
        auto* selettore = home.findChild<QToolButton*>(QStringLiteral("home.gruppi"));
        EXPECT_EQ(selettore->toolTip(), QStringLiteral("Cambia gruppo"));
        // The badge leaves out the active group: two requests wait in all, but only the one in the
        // other group is shown.
        EXPECT_EQ(selettore->property("badge").toInt(), 1);
        const QAction* voce = selettore->menu()->findChild<QAction*>(QStringLiteral("home.gruppi.0"));
        // A missing entry gives an empty text, which fails the comparison instead of crashing.
        // Both groups are called Bottega, so entries are told apart by the index in their name.
        EXPECT_EQ(voce ? voce->text() : QString(), QStringLiteral("Bottega  (1 da decidere)"));
        EXPECT_TRUE(selettore->menu()->findChild<QAction*>(QStringLiteral("home.gruppi.1"))->isChecked());
        EXPECT_EQ(home.titolo(), QStringLiteral("Bottega · Richieste"));

        // Decided on this device, in the group that is not active.
        anna.app().rendiAttivo(anna.app().gruppi().back().get());
        const Scelta rifiuta{QStringLiteral("rifiuta"), std::nullopt};
        // The second group is the active one while this id belongs to the first, so the decision
        // must reach the group that owns the request.
        EXPECT_TRUE(co_await anna.app().decidi(primo->richieste().begin()->first, rifiuta));
        EXPECT_EQ(vassoio.suggerimento(), QStringLiteral("Serrapasso · 1 in attesa"));
        EXPECT_TRUE(co_await anna.app().decidi(altro->richieste().begin()->first, rifiuta));
        EXPECT_EQ(vassoio.suggerimento(), QStringLiteral("Serrapasso"));
        // Each asker ends with code 2 after the refusal, which shows that the decision travelled
        // back through its own relay.
        EXPECT_EQ((co_await Banco::fine(p1.get())).codice, 2);
        EXPECT_EQ((co_await Banco::fine(p2.get())).codice, 2);
    }());
}

TEST(Vassoio, IlTestoDelSuggerimento)
{
    // Zero is a case of its own: no separator and no number.
    EXPECT_EQ(Vassoio::testoSuggerimento(0), QStringLiteral("Serrapasso"));
    EXPECT_EQ(Vassoio::testoSuggerimento(5), QStringLiteral("Serrapasso · 5 in attesa"));
}

// Every meaning of the icon table is drawn by the theme we ship, light and
// dark: a name missing there fails here, before a screen shows a blank.
TEST(Icone, OgniSignificatoNelTemaDiRiserva)
{
    // The theme name is global to the process, so it is remembered here and put back at the end
    // for the tests that follow.
    const QString prima = QIcon::themeName();
    usaTemaIcone(false); // the search folders, as the application's start sets them
    for (const char* tema : {"breeze", "breeze-dark"}) {
        QIcon::setThemeName(QString::fromLatin1(tema));
        const QHash<QString, QStringList> tabella = tabellaIcone();
        for (auto it = tabella.cbegin(); it != tabella.cend(); ++it) {
            // A meaning lists several candidate names, and one that the theme knows is enough.
            const bool c = std::any_of(it.value().cbegin(), it.value().cend(),
                                       [](const QString& nome) { return QIcon::hasThemeIcon(nome); });
            EXPECT_TRUE(c) << tema << ": " << it.key().toStdString() << " ("
                           << it.value().join(u',').toStdString() << ")";
            // Goes further than the name: the application's own lookup must give an icon that
            // really draws at 22 pixels.
            EXPECT_FALSE(icon(it.key()).pixmap(22, 22).isNull()) << tema << ": " << it.key().toStdString();
        }
    }
    QIcon::setThemeName(prima);
}

} // namespace
