// The settings section on an application state of its own: switches that
// show what the state holds after their operation, start at login on disk,
// confirmations where nothing can verify the person, the group rows, the
// test notification, this device's key on the clipboard and the about box;
// on a founded group, the vault row's "Aggiorna" and "Blocca".

#include "app_stato/app_stato.h"
#include "e2e/banco.h"
#include "piattaforma/avvio_automatico_sistema.h"
#include "supporto/accesso_app_stato.h"
#include "supporto/attendi.h"
#include "supporto/widget_di_prova.h"
#include "ui/conferma_senza_verifica.h"
#include "ui/impostazioni/sezione_impostazioni.h"
#include "ui/interruttore.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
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

// A window of its own (no parent), as the explicit confirmation is; shown or not.
QDialog* finestraDi(const QString& nome, bool soloVisibile = true)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == nome && (!soloVisibile || w->isVisible()))
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

const QString senzaVerifica =
    QStringLiteral("Nessun lettore di impronte né agente polkit su questo computer: ");
const QString chiedeConferma =
    senzaVerifica + QStringLiteral("ogni conferma chiede un \"Conferma\" esplicito.");
const QString nonAttivabile = senzaVerifica + QStringLiteral("non si può attivare.");

class Impostazioni : public ::testing::Test
{
public:
    QTemporaryDir cartella;
    QTemporaryDir autostart;
    VerificaDiProva verifica;
    ConfermaSenzaVerifica confermaEsplicita;
    AvvioAutomaticoSistema avvio{QStringLiteral("/usr/bin/serrapasso"), autostart.path()};

    std::unique_ptr<AppStato> app(bool conAvvio = true)
    {
        AppStato::Opzioni o;
        o.cartella = cartella.path();
        o.servizioSegreti = QStringLiteral("serrapasso-prova-impostazioni");
        o.verifica = &verifica;
        o.confermaEsplicita = &confermaEsplicita;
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

// Nothing to verify the person with: the confirmation switch says so. On
// (as it starts), it can go off and tells what each confirmation does
// instead; off, it cannot go on, nor can the state be made to. The facility
// back, shown again, it turns on; gone after that, its row says so.
TEST_F(Impostazioni, ConfermaSenzaModoDiVerificare)
{
    attendi([](Impostazioni* t) -> QCoro::Task<> {
        t->verifica.presente = false;
        auto app = t->app();
        co_await app->avvia();
        SezioneImpostazioni sezione(*app);
        sezione.show();
        Interruttore* conferma = interruttore(&sezione, "conferma");
        const auto riga = [&sezione] { return testoDi(&sezione, "impostazioni.conferma.sottotitolo"); };
        co_await finche([&riga] { return riga() == chiedeConferma; }, "la riga che lo dice");
        EXPECT_TRUE(visibile(&sezione, "impostazioni.conferma.sottotitolo"));
        EXPECT_TRUE(conferma->isChecked());
        EXPECT_TRUE(conferma->isEnabled()) << "it can still go off";
        EXPECT_FALSE(interruttore(&sezione, "impronta")->isEnabled());

        conferma->click();
        co_await finche([&riga] { return riga() == nonAttivabile; }, "spenta");
        EXPECT_FALSE(conferma->isChecked());
        EXPECT_FALSE(app->confermaSempre());
        EXPECT_FALSE(conferma->isEnabled()) << "it cannot be turned on";
        co_await app->impostaConfermaSempre(true);
        EXPECT_FALSE(app->confermaSempre());
        EXPECT_EQ(
            app->errore(),
            QStringLiteral(
                "nessun lettore di impronte né agente polkit su questo computer: opzione non attivata"));

        t->verifica.presente = true;
        sezione.hide();
        sezione.show();
        co_await finche([conferma] { return conferma->isEnabled(); }, "di nuovo attivabile");
        EXPECT_EQ(riga(), QString());
        EXPECT_FALSE(visibile(&sezione, "impostazioni.conferma.sottotitolo"));
        conferma->click();
        co_await finito(conferma);
        EXPECT_TRUE(app->confermaSempre());

        t->verifica.presente = false;
        sezione.hide();
        sezione.show();
        co_await finche([&riga] { return riga() == chiedeConferma; }, "la riga dopo che è sparita");
        EXPECT_TRUE(conferma->isChecked());
    }(this));
}

// A confirmation the switch guards, where nothing answers for the person:
// our own dialog asks, with the reason, and their choice decides. Where the
// facility answers, its answer decides and no dialog opens. A check that
// found nothing shows in the settings' row.
struct CasoConferma
{
    const char* nome;
    std::optional<bool> facolta; // the facility's answer; none: nothing could verify
    const char* bottone;         // pressed in the dialog; none: no dialog opens
    bool atteso;
};

void PrintTo(const CasoConferma& c, std::ostream* os)
{
    *os << c.nome;
}

class ConfermaEsplicitaNelDialogo : public Impostazioni, public ::testing::WithParamInterface<CasoConferma>
{};

TEST_P(ConfermaEsplicitaNelDialogo, LaSceltaDecide)
{
    attendi([](ConfermaEsplicitaNelDialogo* t, CasoConferma caso) -> QCoro::Task<> {
        // Dialogs opened and closed before the loop runs would never be deleted.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        auto app = t->app();
        co_await app->avvia();
        SezioneImpostazioni sezione(*app);
        sezione.show();
        EXPECT_TRUE(app->confermaSempre());
        t->verifica.esito = caso.facolta;
        const QString motivo = QStringLiteral("Aggiungi al gruppo il computer «ci»?");
        QCoro::Task<bool> domanda = AccessoProve<AppStato>::confermaUtente(*app, motivo);
        const QString nome = QStringLiteral("conferma-esplicita");
        if (caso.bottone) {
            co_await finche([&nome] { return finestraDi(nome) != nullptr; }, "il dialogo");
            QDialog* d = finestraDi(nome);
            EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("conferma-esplicita.motivo"))->text(), motivo);
            d->findChild<QPushButton*>(nome + u'.' + QLatin1String(caso.bottone))->click();
        }
        const bool esito = co_await domanda;
        EXPECT_EQ(esito, caso.atteso);
        EXPECT_EQ(t->verifica.domande, QStringList{motivo}) << "the facility is asked first";
        if (!caso.bottone) {
            EXPECT_EQ(finestraDi(nome, false), nullptr) << "no dialog where the facility answered";
        }
        const QString atteso = caso.facolta ? QString() : chiedeConferma;
        co_await finche(
            [&sezione, &atteso] { return testoDi(&sezione, "impostazioni.conferma.sottotitolo") == atteso; },
            "la riga della conferma");
        co_await finche([&nome] { return finestraDi(nome, false) == nullptr; }, "il dialogo chiuso");
    }(this, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(OgniRisposta, ConfermaEsplicitaNelDialogo,
                         ::testing::Values(CasoConferma{"conferma", std::nullopt, "conferma", true},
                                           CasoConferma{"annulla", std::nullopt, "annulla", false},
                                           CasoConferma{"verificata", true, nullptr, true},
                                           CasoConferma{"rifiutata", false, nullptr, false}),
                         [](const ::testing::TestParamInfo<CasoConferma>& i) {
                             return std::string(i.param.nome);
                         });

// A group not set up yet: its row names no relay and no vault; the test
// notification's row asks for one notification per press.
TEST_F(Impostazioni, GruppoNuovoENotificaDiProva)
{
    attendi([](Impostazioni* t) -> QCoro::Task<> {
        auto app = t->app();
        co_await app->avvia();
        SezioneImpostazioni sezione(*app);
        sezione.show();
        EXPECT_EQ(testoDi(&sezione, "impostazioni.gruppo.titolo"), QStringLiteral("Gruppo: gruppo nuovo"));
        EXPECT_EQ(testoDi(&sezione, "impostazioni.gruppo.sottotitolo"),
                  QStringLiteral("postino \nvault (da indicare allo sblocco)"));

        EXPECT_EQ(testoDi(&sezione, "impostazioni.prova.titolo"), QStringLiteral("Notifica di prova"));
        QSignalSpy prova(&sezione, &SezioneImpostazioni::provaNotificheRichiesta);
        QTest::keyClick(trova(&sezione, "impostazioni.prova"), Qt::Key_Return);
        EXPECT_EQ(prova.size(), 1);
        QTest::mouseClick(trova(&sezione, "impostazioni.prova"), Qt::LeftButton);
        EXPECT_EQ(prova.size(), 2);
    }(this));
}

// On a founded group with its vault open: the vault row counts the items
// and names the account; "Aggiorna" reads the vault again (an item written
// behind the app's back appears), "Blocca" drops the session and its items.
// The group row names the relay, the vault and the genesis's code.
QString titoloSbloccato(qsizetype voci)
{
    return QStringLiteral("Vault sbloccato (") + QString::number(voci) + QStringLiteral(" voci)");
}

class ImpostazioniDelGruppo : public ::testing::Test
{
public:
    Banco banco;
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
};

TEST_F(ImpostazioniDelGruppo, VaultAggiornaBloccaERigaDelGruppo)
{
    attendi([](ImpostazioniDelGruppo* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        AppStato& app = t->anna.app();
        SezioneImpostazioni sezione(app);
        sezione.show();
        const auto titolo = [&sezione] { return testoDi(&sezione, "impostazioni.vault.titolo"); };
        const qsizetype prima = app.attivo()->vault->voci().size();
        EXPECT_GT(prima, 0);
        EXPECT_EQ(titolo(), titoloSbloccato(prima));
        EXPECT_EQ(testoDi(&sezione, "impostazioni.vault.sottotitolo"), QStringLiteral("anna@esempio.it"));
        EXPECT_TRUE(visibile(&sezione, "impostazioni.vault.aggiorna"));
        EXPECT_TRUE(visibile(&sezione, "impostazioni.vault.blocca"));
        EXPECT_FALSE(visibile(&sezione, "impostazioni.vault.sblocca"));

        const QString genesi = app.attivo()->impostazione("genesi").value_or(QString());
        EXPECT_FALSE(genesi.isEmpty());
        EXPECT_EQ(testoDi(&sezione, "impostazioni.gruppo.titolo"), QStringLiteral("Gruppo: Bottega"));
        EXPECT_EQ(testoDi(&sezione, "impostazioni.gruppo.sottotitolo"),
                  QStringLiteral("postino ") + t->banco.postino.indirizzo() + QStringLiteral("\nvault ") +
                      t->banco.indirizzoVault + QStringLiteral("\ncodice della genesi ") +
                      app.protocollo().codiceAbbinamento(genesi));

        // Written straight to the server: the copy in memory does not know it yet.
        const QString raccolta = QStringLiteral("Progetto sito");
        const QString nome = QStringLiteral("sito/da-aggiornare");
        const std::optional<QString> password = QStringLiteral("pw");
        const std::optional<QString> nessuno;
        co_await app.attivo()->vault->creaVoce(raccolta, nome, false, nessuno, password, nessuno, nessuno);
        EXPECT_EQ(app.attivo()->vault->voci().size(), prima);
        trova<QAbstractButton>(&sezione, "impostazioni.vault.aggiorna")->click();
        const QString dopo = titoloSbloccato(prima + 1);
        co_await finche([&titolo, &dopo] { return titolo() == dopo; }, "la voce nuova");

        const QString bloccato = QStringLiteral("Vault bloccato");
        trova<QAbstractButton>(&sezione, "impostazioni.vault.blocca")->click();
        co_await finche([&titolo, &bloccato] { return titolo() == bloccato; }, "il vault bloccato");
        EXPECT_FALSE(app.vaultSbloccato());
        EXPECT_TRUE(app.attivo()->vault->voci().isEmpty());
        EXPECT_TRUE(visibile(&sezione, "impostazioni.vault.sblocca"));
        EXPECT_FALSE(visibile(&sezione, "impostazioni.vault.aggiorna"));
        EXPECT_FALSE(visibile(&sezione, "impostazioni.vault.blocca"));
    }(this));
}

} // namespace
