// The settings section on an application state of its own: switches that
// show what the state holds after their operation, start at login on disk,
// the group rows, this device's key on the clipboard and the about box.

#include "app_stato/app_stato.h"
#include "e2e/banco.h"
#include "piattaforma/avvio_automatico_sistema.h"
#include "supporto/attendi.h"
#include "supporto/widget_di_prova.h"
#include "ui/impostazioni/sezione_impostazioni.h"
#include "ui/interruttore.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QCoroTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

Interruttore* interruttore(QWidget* dove, const char* riga)
{
    return trova<Interruttore>(dove, QStringLiteral("impostazioni.") + QLatin1String(riga) +
                                         QStringLiteral(".interruttore"));
}

// Until the switch's own operation is over.
QCoro::Task<> finito(Interruttore* s)
{
    co_await finche([s] { return s->isEnabled(); }, "l'operazione dell'interruttore");
}

class Impostazioni : public ::testing::Test
{
public:
    QTemporaryDir cartella;
    QTemporaryDir autostart;
    VerificaDiProva verifica;
    AvvioAutomaticoSistema avvio{QStringLiteral("/usr/bin/serrapasso"), autostart.path()};

    std::unique_ptr<AppStato> app(bool conAvvio = true)
    {
        AppStato::Opzioni o;
        o.cartella = cartella.path();
        o.servizioSegreti = QStringLiteral("serrapasso-prova-impostazioni");
        o.verifica = &verifica;
        o.avvioAutomatico = conAvvio ? &avvio : nullptr;
        return std::make_unique<AppStato>(o);
    }
};

// A refused verification leaves the fingerprint switch off, asked once
// however many redraws follow; a passed one turns it on, and off again
// without asking.
TEST_F(Impostazioni, ImprontaRifiutataRestaSpenta)
{
    attendi([](Impostazioni* t) -> QCoro::Task<> {
        auto app = t->app();
        co_await app->avvia();
        SezioneImpostazioni sezione(*app);
        sezione.show();
        Interruttore* impronta = interruttore(&sezione, "impronta");
        EXPECT_FALSE(impronta->isChecked());
        EXPECT_TRUE(interruttore(&sezione, "conferma")->isChecked()) << "on when never set";

        t->verifica.esito = false;
        impronta->click();
        co_await finito(impronta);
        EXPECT_FALSE(impronta->isChecked());
        EXPECT_FALSE(app->improntaApprovazioni());
        for (int i = 0; i < 10; ++i) {
            app->impostaErrore(QStringLiteral("ridisegna"));
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(impronta->isChecked());
        EXPECT_EQ(t->verifica.domande.size(), 1);

        t->verifica.esito = true;
        impronta->click();
        co_await finito(impronta);
        EXPECT_TRUE(impronta->isChecked());
        EXPECT_TRUE(app->improntaApprovazioni());
        impronta->click();
        co_await finito(impronta);
        EXPECT_FALSE(impronta->isChecked());
        EXPECT_EQ(t->verifica.domande.size(), 2) << "switching off asks nothing";

        // The confirmation switch, the same way: what the state holds.
        Interruttore* conferma = interruttore(&sezione, "conferma");
        conferma->click();
        co_await finito(conferma);
        EXPECT_FALSE(conferma->isChecked());
        EXPECT_FALSE(app->confermaSempre());
    }(this));
}

// Start at login writes the autostart entry and removes it; where it is not
// offered, its row is not shown.
TEST_F(Impostazioni, AvvioConIlComputer)
{
    attendi([](Impostazioni* t) -> QCoro::Task<> {
        auto app = t->app();
        co_await app->avvia();
        {
            SezioneImpostazioni sezione(*app);
            sezione.show();
            EXPECT_TRUE(visibile(&sezione, "impostazioni.avvio"));
            Interruttore* s = interruttore(&sezione, "avvio");
            const bool prima = s->isChecked();
            if (prima) {
                s->click();
                co_await finito(s);
            }
            EXPECT_FALSE(QFile::exists(t->avvio.voce()));
            s->click();
            co_await finito(s);
            EXPECT_TRUE(s->isChecked());
            EXPECT_TRUE(QFile::exists(t->avvio.voce()));
            s->click();
            co_await finito(s);
            EXPECT_FALSE(s->isChecked());
            EXPECT_FALSE(QFile::exists(t->avvio.voce()));
        }
        // The section is gone before its state.
        app.reset();
        auto senza = t->app(false);
        co_await senza->avvia();
        SezioneImpostazioni altra(*senza);
        altra.show();
        EXPECT_FALSE(visibile(&altra, "impostazioni.avvio"));
    }(this));
}

// One group: no "Passa al gruppo"; two: one entry for the other, which switches to it.
TEST_F(Impostazioni, PassaAlGruppoSoloConDue)
{
    attendi([](Impostazioni* t) -> QCoro::Task<> {
        auto app = t->app();
        co_await app->avvia();
        SezioneImpostazioni sezione(*app);
        sezione.show();
        EXPECT_EQ(trova(&sezione, "impostazioni.passa.0"), nullptr);
        EXPECT_EQ(trova(&sezione, "impostazioni.passa.1"), nullptr);
        EXPECT_EQ(testoDi(&sezione, "impostazioni.vault.titolo"), QStringLiteral("Vault bloccato"));
        EXPECT_TRUE(visibile(&sezione, "impostazioni.vault.sblocca"));
        EXPECT_FALSE(visibile(&sezione, "impostazioni.vault.blocca"));

        QTest::keyClick(trova(&sezione, "impostazioni.aggiungi"), Qt::Key_Return);
        co_await finche([&app] { return app->gruppi().size() == 2; }, "il secondo gruppo");
        co_await finche([&sezione] { return trova(&sezione, "impostazioni.passa.0") != nullptr; },
                        "la riga dell'altro gruppo");
        EXPECT_EQ(app->indiceAttivo(), 1);
        EXPECT_EQ(trova(&sezione, "impostazioni.passa.1"), nullptr) << "never the active one";
        EXPECT_TRUE(
            testoDi(&sezione, "impostazioni.passa.0.titolo").startsWith(QStringLiteral("Passa al gruppo ")));
        QTest::keyClick(trova(&sezione, "impostazioni.passa.0"), Qt::Key_Return);
        co_await finche([&app] { return app->indiceAttivo() == 0; }, "il primo gruppo attivo");
        co_await finche([&sezione] { return trova(&sezione, "impostazioni.passa.1") != nullptr; },
                        "la riga del secondo");
        co_await app->annullaNuovoGruppo();
    }(this));
}

// "Copia" puts this device's key on the clipboard, the same key the subtitle
// ends with; "Sblocca" asks for the unlock dialog of the group shown; the
// about box opens without blocking.
TEST_F(Impostazioni, CopiaSbloccaEInformazioni)
{
    attendi([](Impostazioni* t) -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        auto app = t->app();
        co_await app->avvia();
        SezioneImpostazioni sezione(*app);
        sezione.show();
        const QString pub = app->attivo()->io.pub();
        QGuiApplication::clipboard()->clear();
        trova<QAbstractButton>(&sezione, "impostazioni.dispositivo.copia")->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), pub);
        EXPECT_TRUE(testoDi(&sezione, "impostazioni.dispositivo.sottotitolo").endsWith(u'\n' + pub));
        EXPECT_TRUE(
            testoDi(&sezione, "impostazioni.dispositivo.sottotitolo")
                .contains(QStringLiteral("\ncodice ") + app->protocollo().codiceAbbinamento(pub) + u'\n'));

        QSignalSpy sblocca(&sezione, &SezioneImpostazioni::sbloccaRichiesto);
        trova<QAbstractButton>(&sezione, "impostazioni.vault.sblocca")->click();
        EXPECT_EQ(sblocca.size(), 1);
        if (!sblocca.isEmpty()) {
            EXPECT_EQ(sblocca.at(0).at(0).value<GruppoApp*>(), app->attivo());
        }

        QTest::keyClick(trova(&sezione, "impostazioni.informazioni"), Qt::Key_Return);
        auto* box = trova<QMessageBox>(&sezione, "impostazioni.informazioni.dialogo");
        EXPECT_NE(box, nullptr);
        if (!box)
            co_return;
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), QStringLiteral("Serrapasso ") + QStringLiteral(SERRAPASSO_VERSIONE));
        box->accept();
        co_await finche(
            [&sezione] { return trova(&sezione, "impostazioni.informazioni.dialogo") == nullptr; },
            "il box chiuso");
    }(this));
}

} // namespace
