// Pairing from the window: the home row opens the pairing card, whose three
// codes are the only way to decide; the joining screen shows the group's code
// beside its own, and a relay that serves another genesis is caught by it.

#include "e2e/banco.h"
#include "l10n/testi.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "supporto/widget_di_prova.h"
#include "ui/configurazione/schermata_configurazione.h"
#include "ui/home/home.h"
#include "ui/schede/apri_scheda.h"
#include "ui/schede/scheda_decisione.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

class SchedaAbbinamento : public ::testing::Test
{
public:
    Banco banco;
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    DispositivoApp nuovo{QStringLiteral("nuovo"), banco.cartella.filePath(QStringLiteral("nuovo"))};

    // The group's code as Anna's own fold has it.
    QString codiceGruppo()
    {
        const Stato& stato = anna.motore().stato();
        return stato.protocollo().codiceAbbinamento(stato.chiaveGenesi().value_or(QString()));
    }
    // The new device asks to join from its set-up screen, as the owner's device.
    static QCoro::Task<> entraDalloSchermo(SchermataConfigurazione& s, AppStato* app)
    {
        trova<QPushButton>(&s, "configurazione.titolare")->click();
        co_await finche([app] { return app->fase() == Fase::ingresso || app->errore(); }, "l'attesa");
        s.aggiorna();
    }
    static QPushButton* bottoneCon(QWidget* carta, const QString& codice)
    {
        for (QPushButton* b : carta->findChildren<QPushButton*>())
            if (b->text() == codice)
                return b;
        return nullptr;
    }
};

TEST_F(SchedaAbbinamento, TreCodiciUnaSceltaSbagliataPoiQuellaGiusta)
{
    attendi([](SchedaAbbinamento* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->nuovo.avvia();
        AppStato* app = &t->nuovo.app();
        SchermataConfigurazione s(*app);
        trova<QLineEdit>(&s, "configurazione.postino")->setText(t->banco.postino.indirizzo());
        trova<QPushButton>(&s, "configurazione.verifica")->click();
        co_await finche([&s] { return !s.occupata(); }, "la verifica");
        co_await entraDalloSchermo(s, app);

        // The joining screen: its own code to pick, and the group's code to check first.
        const QString codice = app->codiceIngresso().value_or(QString());
        EXPECT_EQ(testoDi(&s, "configurazione.codice_gruppo"), t->codiceGruppo());
        EXPECT_TRUE(testoDi(&s, "configurazione.attesa.testo")
                        .contains(QStringLiteral("Sul dispositivo scegli il codice ") + codice))
            << testoDi(&s, "configurazione.attesa.testo").toStdString();

        // Anna's home: the row names the group's code, never the new key's, and opens the card.
        Home home(t->anna.app());
        QSignalSpy aperte(&home, &Home::apriScheda);
        const Abbinamento a = (co_await t->anna.prossimo<EvAbbinamento>())->abbinamento;
        const QString riga = QStringLiteral("home.riga.abbinamento.") + a.id;
        co_await finche([&home, &riga] { return trova(&home, riga) != nullptr; }, "la riga");
        const QString sotto = trova<QLabel>(&home, riga + QStringLiteral(".sottotitolo"))->text();
        EXPECT_TRUE(sotto.contains(t->codiceGruppo())) << sotto.toStdString();
        EXPECT_FALSE(sotto.contains(codice)) << sotto.toStdString();
        trova<QAbstractButton>(&home, riga + QStringLiteral(".bottone"))->click();
        EXPECT_EQ(aperte.value(0), (QVariantList{QStringLiteral("abbinamento"), a.id}));

        std::unique_ptr<SchedaDecisione> carta(
            creaScheda(t->anna.app(), QStringLiteral("abbinamento"), a.id, Testi::di(QStringLiteral("it"))));
        if (!carta) {
            ADD_FAILURE() << "no pairing card";
            co_return;
        }
        EXPECT_EQ(testoDi(carta.get(), "abbinamento.gruppo"), testoDi(&s, "configurazione.codice_gruppo"));
        QStringList mostrati;
        for (QPushButton* b : carta->findChildren<QPushButton*>())
            mostrati << b->text();
        EXPECT_EQ(mostrati, a.scelte) << "the three codes, and no other button to confirm with";
        QSignalSpy chiusa(carta.get(), &SchedaDecisione::chiusa);

        // A decoy: the card closes, the pairing leaves this device, the new one still waits.
        QStringList esche = a.scelte;
        esche.removeAll(codice);
        bottoneCon(carta.get(), esche.value(0))->click();
        co_await finche([&chiusa] { return chiusa.size() == 1; }, "la scheda chiusa dopo l'esca");
        EXPECT_FALSE(t->anna.motore().abbinamenti().contiene(a.id));
        EXPECT_EQ(t->anna.app().errore(),
                  std::optional<QString>(QStringLiteral("codice sbagliato: abbinamento non confermato")));
        EXPECT_EQ(app->fase(), Fase::ingresso);

        // The same key asking again is the same pairing, which stays away from
        // this device; another device's pairing is admitted by its real code.
        trova<QPushButton>(&s, "configurazione.annulla")->click();
        co_await finche([app] { return app->fase() == Fase::configurazione; }, "l'attesa annullata");
        co_await finche([&s] { return !s.occupata(); }, "la schermata libera");
        DispositivoApp terzo{QStringLiteral("terzo"), t->banco.cartella.filePath(QStringLiteral("terzo"))};
        co_await terzo.avvia();
        AppStato* altro = &terzo.app();
        const InfoGruppo info = co_await altro->leggiGruppo(t->banco.postino.indirizzo());
        co_await altro->impostaPostino(info);
        QCoro::Task<> ingresso = altro->unisciti();
        const Abbinamento b = (co_await t->anna.prossimo<EvAbbinamento>())->abbinamento;
        carta.reset(
            creaScheda(t->anna.app(), QStringLiteral("abbinamento"), b.id, Testi::di(QStringLiteral("it"))));
        if (!carta) {
            ADD_FAILURE() << "no pairing card";
            co_return;
        }
        QSignalSpy fatta(carta.get(), &SchedaDecisione::chiusa);
        // The code the new device shows, once its request has been answered there.
        co_await finche([altro] { return altro->codiceIngresso().has_value(); }, "il codice del terzo");
        QPushButton* giusto = bottoneCon(carta.get(), *altro->codiceIngresso());
        if (!giusto) {
            ADD_FAILURE() << "the new device's code is not among the three";
            co_return;
        }
        giusto->click();
        co_await finche([&fatta] { return fatta.size() == 1; }, "la scheda chiusa");
        co_await ingresso;
        EXPECT_EQ(altro->fase(), Fase::pronto) << altro->errore().value_or(QString()).toStdString();
        // Its engine's first connection ends before the test does: no request left waiting.
        DispositivoApp* suo = &terzo;
        co_await finche([suo] { return suo->app().motore() && suo->motore().collegato(); }, "collegato");
    }(this));
}

// A relay serves the new device another genesis, named with the real group's
// code: the screen computes the code from the key, so the two codes differ;
// admitted anyway, the device refuses the group it was not shown.
TEST_F(SchedaAbbinamento, UnPostinoCheServeUnAltraGenesiSiVede)
{
    attendi([](SchedaAbbinamento* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->nuovo.avvia();
        AppStato* app = &t->nuovo.app();
        const Firmatario altra = Firmatario::daSeme(QByteArray(32, '\x05'));
        const Json bugia{{"nome", "Bottega"},
                         {"genesi", u8(altra.pub())},
                         {"codice", u8(t->codiceGruppo())},
                         {"versione", "0.7.1"},
                         {"creato", true}};
        const InfoGruppo info = InfoGruppo::daJson(t->banco.postino.indirizzo(), bugia);
        EXPECT_EQ(info.codice, app->protocollo().codiceAbbinamento(altra.pub()))
            << "the relay's word for the code is not taken";
        co_await app->impostaPostino(info);
        SchermataConfigurazione s(*app);
        co_await entraDalloSchermo(s, app);
        EXPECT_EQ(testoDi(&s, "configurazione.codice_gruppo"), *info.codice);
        EXPECT_NE(testoDi(&s, "configurazione.codice_gruppo"), t->codiceGruppo());

        const Abbinamento a = (co_await t->anna.prossimo<EvAbbinamento>())->abbinamento;
        EXPECT_EQ(a.codiceGruppo, t->codiceGruppo());
        EXPECT_TRUE(co_await t->anna.app().confermaAbbinamento(a.id, a.codice));
        co_await finche([app] { return app->fase() != Fase::ingresso; }, "la risposta");
        EXPECT_EQ(app->fase(), Fase::configurazione);
        EXPECT_EQ(app->errore(),
                  std::optional<QString>(QStringLiteral(
                      "ingresso nel gruppo: la genesi del gruppo non coincide con quella mostrata "
                      "all'inizio")));
        EXPECT_FALSE(app->attivo()->impostazione("genesi").has_value());
        co_await finche([&s] { return !s.occupata(); }, "la schermata libera");
    }(this));
}

} // namespace
