// The pieces the sections share: a redraw's programmatic change emits nothing
// a section reacts to, rows and their buttons survive a redraw, and a page's
// result is awaited from the navigator.

#include "supporto/attendi.h"
#include "supporto/widget_di_prova.h"
#include "ui/chip_scelta.h"
#include "ui/elenco_righe.h"
#include "ui/icone.h"
#include "ui/interruttore.h"
#include "ui/navigatore.h"
#include "ui/pagina_con_esito.h"
#include "ui/riga_tre_linee.h"
#include "ui/segmentato.h"
#include "ui/tendina.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// A person's click is heard; the same change made by a redraw is not.
TEST(Pezzi, SoloIlClicDiUnaPersona)
{
    Segmentato ruolo(QStringLiteral("ruolo"));
    ruolo.aggiungi(QStringLiteral("collega"), QStringLiteral("Collega"));
    ruolo.aggiungi(QStringLiteral("titolare"), QStringLiteral("Titolare"));
    QSignalSpy scelto(&ruolo, &Segmentato::scelto);
    EXPECT_EQ(ruolo.valore(), QStringLiteral("collega"));
    ruolo.imposta(QStringLiteral("titolare"));
    EXPECT_EQ(ruolo.valore(), QStringLiteral("titolare"));
    EXPECT_EQ(scelto.count(), 0);
    ruolo.imposta(QStringLiteral("sconosciuto"));
    EXPECT_EQ(ruolo.valore(), QStringLiteral("titolare")) << "an unknown value changes nothing";
    trova<QAbstractButton>(&ruolo, "ruolo.collega")->click();
    ASSERT_EQ(scelto.count(), 1);
    EXPECT_EQ(scelto.at(0).at(0).toString(), QStringLiteral("collega"));

    Interruttore interruttore(QStringLiteral("interruttore"), QStringLiteral("Avvia con il sistema"));
    QSignalSpy cliccato(&interruttore, &QAbstractButton::clicked);
    interruttore.setChecked(true);
    EXPECT_EQ(cliccato.count(), 0);
    EXPECT_EQ(interruttore.accessibleName(), QStringLiteral("Avvia con il sistema"));
    interruttore.show();
    QTest::mouseClick(&interruttore, Qt::LeftButton);
    EXPECT_EQ(cliccato.count(), 1);
    EXPECT_FALSE(interruttore.isChecked());

    usaTemaIcone(false);
    ChipScelta chip(QStringLiteral("chip"), QStringLiteral("sito"));
    QSignalSpy chipCliccato(&chip, &QAbstractButton::clicked);
    chip.setChecked(true);
    EXPECT_FALSE(chip.icon().isNull()) << "on shows a tick";
    EXPECT_EQ(chipCliccato.count(), 0);

    Tendina tendina(QStringLiteral("tendina"), {QStringLiteral("a"), QStringLiteral("b")});
    QSignalSpy scelta(&tendina, &QComboBox::activated);
    tendina.setCurrentIndex(1);
    EXPECT_EQ(scelta.count(), 0);
}

// Rows kept by key keep their widgets (and so their focus); a trailing button set again is the same button.
TEST(Pezzi, RigheEBottoniRestanoAlRidisegno)
{
    ElencoRighe elenco(QStringLiteral("elenco"));
    elenco.show();
    const QList<RigaTreLinee*> prima = elenco.sincronizza({QStringLiteral("a"), QStringLiteral("b")});
    int cliccato = 0;
    QToolButton* togli = prima.at(1)->impostaIcona(QStringLiteral("togli"), QIcon(), QStringLiteral("Togli"),
                                                   [&cliccato] { ++cliccato; });
    EXPECT_EQ(togli->objectName(), QStringLiteral("elenco.b.togli"));
    EXPECT_EQ(togli->accessibleName(), QStringLiteral("Togli"));
    togli->setFocus();
    const QList<RigaTreLinee*> dopo = elenco.sincronizza({QStringLiteral("c"), QStringLiteral("b")});
    EXPECT_EQ(dopo.at(1), prima.at(1));
    EXPECT_EQ(prima.at(1)->impostaIcona(QStringLiteral("togli"), QIcon(), QStringLiteral("Via"),
                                        [&cliccato] { cliccato += 10; }),
              togli);
    togli->click();
    EXPECT_EQ(cliccato, 10) << "the new action, on the same button";
    prima.at(1)->togliIcona(QStringLiteral("togli"));
    EXPECT_EQ(trova(&elenco, "elenco.b.togli"), nullptr);
    EXPECT_TRUE(elenco.sincronizza({}).isEmpty());
    EXPECT_FALSE(elenco.isVisible());
}

// A page ends with its result (true) or is left (false); either way it goes.
TEST(Pezzi, LEsitoDiUnaPagina)
{
    attendi([]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        Navigatore nav(new QWidget);
        nav.show();
        auto* conclusa = new PaginaConEsito;
        QTimer::singleShot(10, conclusa, [conclusa] { Q_EMIT conclusa->conclusa(); });
        EXPECT_TRUE(co_await nav.apriEAttendi(conclusa));
        EXPECT_EQ(nav.profondita(), 1);

        auto* lasciata = new PaginaConEsito;
        QTimer::singleShot(10, &nav, [&nav] { nav.indietro(); });
        EXPECT_FALSE(co_await nav.apriEAttendi(lasciata));
        EXPECT_EQ(nav.profondita(), 1);

        // Closing a page under another drops both.
        auto* sotto = new QWidget;
        nav.apri(sotto);
        nav.apri(new QWidget);
        nav.chiudi(sotto);
        EXPECT_EQ(nav.profondita(), 1);
    }());
}

} // namespace
