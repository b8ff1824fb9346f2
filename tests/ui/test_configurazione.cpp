// The set-up screen: the relay card and the choices for every answer a
// relay gives, then the flows through its buttons against a real postino:
// create on a pinned relay, join as the owner's second device (and cancel
// the wait), leave an added group, a check that stays with its group.

#include "e2e/banco.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "ui/configurazione/scheda_postino.h"
#include "ui/configurazione/schermata_configurazione.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The answer of a relay as a test row needs it. Without a version it stands for a relay that does
// not say who it is; fields not set here keep their defaults until the caller fills them in.
InfoGruppo info(std::optional<QString> versione, bool creato)
{
    InfoGruppo i;
    i.postino = QStringLiteral("https://postino.esempio.it");
    i.versione = std::move(versione);
    i.creato = creato;
    return i;
}

TEST(SchedaPostino, RigheEScelte)
{
    const std::optional<QString> postino = QStringLiteral("https://postino.esempio.it");
    // One row: what is known about the relay, then what the card and the choices must make of it.
    // No `indirizzo` means no relay chosen yet; an `indirizzo` without `info` means one that has
    // not been checked.
    struct Caso
    {
        const char* nome;
        std::optional<QString> indirizzo;
        std::optional<InfoGruppo> info;
        QStringList righe;
        bool soloIndirizzo;
        // Whether joining is offered, whether creating is offered, and whether creating is the
        // main button.
        bool entra, crea, principale;
    };
    InfoGruppo creato = info(QStringLiteral("0.7.1"), true);
    creato.nome = QStringLiteral("Bottega");
    creato.genesi = QStringLiteral("GEN");
    creato.codice = QStringLiteral("123 456");
    creato.vault = QStringLiteral("https://vault.esempio.it");
    // No name and no genesis key, since there is no group yet. The code is that of the device the
    // relay waits for, and the card must show it.
    InfoGruppo daCreare = info(QStringLiteral("0.7.1"), false);
    daCreare.codice = QStringLiteral("654 321");
    // Joining and creating exclude each other only once the relay has said which applies: a
    // created group gives joining alone, one still to be created gives creating alone, as the main
    // button. With no answer, or one without a version, both stay open and neither is the main
    // one.
    const Caso casi[] = {
        {"senza postino", std::nullopt, std::nullopt, {}, false, true, true, false},
        {"prima della verifica",
         postino,
         std::nullopt,
         {QStringLiteral("Postino: https://postino.esempio.it")},
         true,
         true,
         true,
         false},
        {"creato",
         postino,
         creato,
         {QStringLiteral("Gruppo «Bottega»"),
          QStringLiteral(
              "Codice del gruppo: 123 456. Chi ti ha invitato lo vede nella richiesta di abbinamento."),
          QStringLiteral("Vault: https://vault.esempio.it")},
         false,
         true,
         false,
         false},
        {"da creare",
         postino,
         daCreare,
         {QStringLiteral(
              "Su questo postino il gruppo non c'è ancora: lo crea il titolare, dal suo primo dispositivo. "
              "Se non sei tu, aspetta che lo crei e poi premi di nuovo «Verifica»."),
          QStringLiteral(
              "Il postino aspetta il dispositivo con il codice 654 321: il gruppo si crea solo da lì (il "
              "codice di questo dispositivo è qui sotto).")},
         false,
         false,
         true,
         true},
        {"postino che non dice chi è",
         postino,
         info(std::nullopt, false),
         {QStringLiteral("Questo postino non dice chi è (versione di prima della 0.3.0): puoi continuare.")},
         false,
         true,
         true,
         false},
    };
    for (const Caso& c : casi) {
        const SchedaPostino s = schedaPostino(c.indirizzo, c.info);
        // The lines are compared whole and in order, so a change of wording on the card has to be
        // made here too.
        EXPECT_EQ(s.righe, c.righe) << c.nome;
        EXPECT_EQ(s.soloIndirizzo, c.soloIndirizzo) << c.nome;
        // The vault the relay names, already confirmed: this table is about the rest.
        const std::optional<QString> vault = c.info ? c.info->vault : std::nullopt;
        // The `false` says no operation is running. With that and the vault already confirmed,
        // `abilitate` depends on the address alone, which is what the last check of the loop
        // expects.
        const ScelteConfigurazione scelte =
            scelteConfigurazione(c.info, c.indirizzo.has_value(), false, vault);
        EXPECT_EQ(scelte.entra, c.entra) << c.nome;
        EXPECT_EQ(scelte.crea, c.crea) << c.nome;
        EXPECT_EQ(scelte.creaPrincipale, c.principale) << c.nome;
        EXPECT_EQ(scelte.abilitate, c.indirizzo.has_value()) << c.nome;
    }
    // Address present and no vault to confirm, so only the third argument, now true, can keep the
    // choices disabled.
    EXPECT_FALSE(scelteConfigurazione(std::nullopt, true, true, std::nullopt).abilitate) << "busy";
}

// The vault a relay names is asked about, in full, before any choice can
// start; a yes holds for that address only.
TEST(SchedaPostino, IlVaultSiConfermaPrima)
{
    InfoGruppo i = info(QStringLiteral("0.7.1"), true);
    // The port is part of the address: the question below must show it, since another port on the
    // same host may be another server.
    i.vault = QStringLiteral("https://vault.esempio.it:8443");
    const std::optional<InfoGruppo> conVault = i;
    EXPECT_EQ(
        domandaVault(conVault, std::nullopt),
        std::optional<QString>(QStringLiteral(
            "Il vault del gruppo è https://vault.esempio.it:8443: è quello della tua organizzazione?")));
    EXPECT_FALSE(scelteConfigurazione(conVault, true, false, std::nullopt).abilitate);
    // A confirmation is compared with the address the relay names now, so one given earlier for a
    // different vault does not enable anything.
    EXPECT_FALSE(
        scelteConfigurazione(conVault, true, false, QStringLiteral("https://altro.esempio.it")).abilitate)
        << "a yes to another address";
    // Question and choices change together: once this very address is confirmed there is nothing
    // left to ask and the buttons open.
    EXPECT_FALSE(domandaVault(conVault, i.vault).has_value());
    EXPECT_TRUE(scelteConfigurazione(conVault, true, false, i.vault).abilitate);
    const std::optional<InfoGruppo> senza = info(QStringLiteral("0.7.1"), true);
    EXPECT_FALSE(domandaVault(senza, std::nullopt).has_value()) << "no vault named, nothing to ask";
}

// Object names of the three choice buttons, for the tests that go through them in a loop. They
// must match the names the screen gives its widgets.
const char* const scelte[] = {"configurazione.titolare", "configurazione.collega", "configurazione.crea"};

// A relay that answers 404 to every request: one with no group endpoint.
class PostinoMuto : public QTcpServer
{
public:
    PostinoMuto()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket* s = nextPendingConnection()) {
                // The socket is also the context object, so the connection ends with it and the
                // lambda cannot run on a deleted `s`.
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    s->readAll();
                    // Sent as soon as bytes arrive, without reading what was asked. The zero
                    // length and "Connection: close" tell the client that the answer is complete
                    // and that nothing else will follow on this socket.
                    s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
                // deleteLater and not delete: this runs inside a signal of the same socket, which
                // must survive until the signal has been handled.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString indirizzo() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

class Configurazione : public ::testing::Test
{
public:
    // Declared first because both devices below take their folders from it. Members are destroyed
    // in reverse order, so it also outlives them.
    Banco banco;
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    // A second device with a folder of its own, so it shares nothing on disk with `anna`. Tests
    // that need only one device leave it unstarted.
    DispositivoApp anna2{QStringLiteral("anna2"), banco.cartella.filePath(QStringLiteral("anna2"))};

    // Finds a child widget by object name. The result is null when there is none of that type, and
    // the callers use it unchecked, so a widget renamed in the screen has to be renamed in these
    // tests.
    template <typename T> static T* di(QWidget& w, const char* nome)
    {
        return w.findChild<T*>(QString::fromLatin1(nome));
    }
    static QString testo(QWidget& w, const char* nome) { return di<QLabel>(w, nome)->text(); }
    // The tests never show the screen, so isVisible() would be false for every widget.
    // isVisibleTo(&w) asks whether it would show if `w` did. A name that is not found counts as
    // hidden.
    static bool visibile(QWidget& w, const char* nome)
    {
        QWidget* c = w.findChild<QWidget*>(QString::fromLatin1(nome));
        return c && c->isVisibleTo(&w);
    }
    // Types the address and checks it, waiting for the answer.
    static QCoro::Task<> verifica(SchermataConfigurazione& s, QString indirizzo)
    {
        di<QLineEdit>(s, "configurazione.postino")->setText(indirizzo);
        di<QPushButton>(s, "configurazione.verifica")->click();
        // The wait ends as soon as the screen is free, so it relies on click() having marked it
        // busy before returning.
        co_await finche([&s] { return !s.occupata(); }, "la verifica");
        // Brings the widgets in line with the state the answer left, so the caller can read them
        // at once.
        s.aggiorna();
    }
    // The multi-field dialog of a choice, answered with these texts (or cancelled).
    static QCoro::Task<> rispondi(QWidget& s, QStringList testi)
    {
        // The dialog may open some time after the click, so it is waited for and only then looked
        // up. It is found as a child of `s`, by its name.
        co_await finche([&s] { return s.findChild<QDialog*>(QStringLiteral("campi")); }, "la domanda");
        auto* d = s.findChild<QDialog*>(QStringLiteral("campi"));
        // The i-th text goes to the field named "campi.i", counting from 0. Fields beyond the
        // texts given are left as they are.
        for (int i = 0; i < testi.size(); ++i)
            d->findChild<QLineEdit*>(QStringLiteral("campi.") + QString::number(i))->setText(testi.at(i));
        d->findChild<QPushButton*>(QStringLiteral("campi.conferma"))->click();
        // Waits until the dialog is gone from the tree; otherwise the next search for "campi"
        // could find this one, already answered.
        co_await finche([&s] { return !s.findChild<QDialog*>(QStringLiteral("campi")); },
                        "la domanda chiusa");
    }
};

// A fresh relay with no group: only "create", as the main button. Its key
// pinned, the group is created from the screen and the home takes over.
TEST_F(Configurazione, CreaSuUnPostinoFissato)
{
    attendi([](Configurazione* t) -> QCoro::Task<> {
        co_await t->anna.avvia();
        // Lives in the coroutine's frame until the end of the test, so whatever it has started
        // must be over before the last line is passed.
        SchermataConfigurazione s(t->anna.app());
        EXPECT_TRUE(visibile(s, "configurazione.prima"));
        // Before an address has been checked the three choices are all shown but none can be
        // pressed.
        for (const char* b : scelte) {
            EXPECT_TRUE(visibile(s, b)) << b;
            EXPECT_FALSE(di<QPushButton>(s, b)->isEnabled()) << b;
        }
        EXPECT_FALSE(visibile(s, "configurazione.lascia")) << "the first group";

        co_await verifica(s, t->banco.postino.indirizzo());
        EXPECT_FALSE(t->anna.app().errore().has_value())
            << t->anna.app().errore().value_or(QString()).toStdString();
        EXPECT_TRUE(testo(s, "configurazione.scheda.righe")
                        .startsWith(QStringLiteral("Su questo postino il gruppo")));
        EXPECT_FALSE(visibile(s, "configurazione.titolare"));
        EXPECT_TRUE(visibile(s, "configurazione.crea"));
        // The main button is told by its "ruolo" property, so the test does not depend on colours
        // or style.
        EXPECT_EQ(di<QPushButton>(s, "configurazione.crea")->property("ruolo").toString(),
                  QStringLiteral("pieno"));
        EXPECT_TRUE(di<QPushButton>(s, "configurazione.crea")->isEnabled());

        // An empty e-mail starts nothing.
        di<QPushButton>(s, "configurazione.crea")->click();
        // The texts go to group name, e-mail and person's name, in that order; the middle one is
        // left empty.
        const QStringList risposta1{QStringLiteral("Bottega"), QString(), QStringLiteral("Anna")};
        co_await rispondi(s, risposta1);
        EXPECT_FALSE(s.occupata());

        // The first real try names this device's key to pin, with a button to copy it.
        AppStato* app = &t->anna.app();
        // Read from the active group before the first try, so the error, the clipboard and the pin
        // below are all compared with the same value.
        const QString pub = app->attivo()->io.pub();
        di<QLineEdit>(s, "configurazione.nome")->setText(QStringLiteral("portatile di Anna"));
        di<QPushButton>(s, "configurazione.crea")->click();
        const QStringList risposta4{QStringLiteral("Bottega"), QStringLiteral("anna@esempio.it"),
                                    QStringLiteral("Anna")};
        co_await rispondi(s, risposta4);
        // This try is expected to fail, because the relay has no key pinned yet. The wait is
        // therefore on the screen being free again, not on the phase reaching `pronto`.
        co_await finche([&s] { return !s.occupata(); }, "il primo tentativo");
        EXPECT_TRUE(app->errore().value_or(QString()).contains(pub))
            << app->errore().value_or(QString()).toStdString();
        EXPECT_TRUE(visibile(s, "configurazione.errore.copia"));
        di<QPushButton>(s, "configurazione.errore.copia")->click();
        // Equality and not `contains`: the button must copy the key alone, without the sentence
        // around it, because it is meant to be pasted as it is.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), pub);

        // Pinned, the second try starts from what was typed.
        EXPECT_EQ(t->banco.postino.fissaGenesi(pub), 0);
        di<QPushButton>(s, "configurazione.crea")->click();
        // The dialog is handled by hand here because rispondi() would write over the fields before
        // the test could read what they were filled with.
        co_await finche([&s] { return s.findChild<QDialog*>(QStringLiteral("campi")); }, "la domanda");
        auto* d = s.findChild<QDialog*>(QStringLiteral("campi"));
        for (int i = 0; i < risposta4.size(); ++i)
            EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("campi.") + QString::number(i))->text(),
                      risposta4.at(i));
        d->findChild<QPushButton*>(QStringLiteral("campi.conferma"))->click();
        co_await finche([&s] { return !s.findChild<QDialog*>(QStringLiteral("campi")); },
                        "la domanda chiusa");
        // Stops on an error too, so a failure is reported at once with its text and not as a wait
        // that ran out. This counts on the new try having cleared the first one's error.
        co_await finche([app] { return app->fase() == Fase::pronto || app->errore(); }, "il gruppo creato");
        EXPECT_EQ(app->fase(), Fase::pronto) << app->errore().value_or(QString()).toStdString();
        EXPECT_EQ(app->nome(), QStringLiteral("portatile di Anna")) << "the name field is stored first";
        // The phase can be `pronto` while the screen's own operation is still finishing. Leaving
        // now would destroy `s` under it.
        co_await finche([&s] { return !s.occupata(); }, "la schermata libera");
    }(this));
}

// The owner's second device: the created group offers only the joins; an
// invalid colleague e-mail stops there; the wait shows this device's code and
// can be cancelled; confirmed on the first device, the join ends at home.
TEST_F(Configurazione, EntraComeSecondoDispositivo)
{
    attendi([](Configurazione* t) -> QCoro::Task<> {
        // The first device founds the group, which makes it the owner's and the one able to
        // confirm the second device further down.
        co_await t->banco.fonda(t->anna);
        co_await t->anna2.avvia();
        SchermataConfigurazione s(t->anna2.app());
        co_await verifica(s, t->banco.postino.indirizzo());
        EXPECT_TRUE(testo(s, "configurazione.scheda.righe").startsWith(QStringLiteral("Gruppo «Bottega»")));
        EXPECT_TRUE(visibile(s, "configurazione.titolare"));
        EXPECT_TRUE(visibile(s, "configurazione.collega"));
        EXPECT_FALSE(visibile(s, "configurazione.crea"));

        AppStato* app = &t->anna2.app();
        di<QPushButton>(s, "configurazione.collega")->click();
        const QStringList risposta2{QString()};
        co_await rispondi(s, risposta2);
        EXPECT_EQ(app->fase(), Fase::configurazione) << "an empty e-mail starts nothing";
        di<QPushButton>(s, "configurazione.collega")->click();
        // The space before the @ is what makes this address invalid. Unlike the empty one, which
        // is dropped without a word, it must leave an error.
        const QStringList risposta3{QStringLiteral("carlo @esempio.it")};
        co_await rispondi(s, risposta3);
        EXPECT_EQ(app->errore(), std::optional<QString>(QStringLiteral("email non valida")));
        EXPECT_EQ(app->fase(), Fase::configurazione);

        di<QPushButton>(s, "configurazione.titolare")->click();
        // In the phase `ingresso` the device has asked to join and waits for a confirmation that
        // comes from elsewhere.
        co_await finche([app] { return app->fase() == Fase::ingresso; }, "l'attesa");
        s.aggiorna();
        EXPECT_TRUE(visibile(s, "configurazione.attesa"));
        EXPECT_FALSE(visibile(s, "configurazione.scelte"));
        // Address and check are locked during the wait, so the relay cannot be changed under a
        // pairing that is under way on it.
        EXPECT_FALSE(di<QLineEdit>(s, "configurazione.postino")->isEnabled());
        EXPECT_FALSE(di<QPushButton>(s, "configurazione.verifica")->isEnabled());
        // The "?" is for a missing code: an empty label would not equal it, so the check fails
        // instead of matching nothing with nothing.
        EXPECT_EQ(testo(s, "configurazione.codice"), app->codiceIngresso().value_or(QStringLiteral("?")));
        const Stato& suo = t->anna.motore().stato();
        // The expected code is worked out on the first device, from its own genesis key. If the
        // label agrees, both devices are looking at the same group.
        EXPECT_EQ(testo(s, "configurazione.codice_gruppo"),
                  suo.protocollo().codiceAbbinamento(suo.chiaveGenesi().value_or(QString())));
        di<QPushButton>(s, "configurazione.annulla")->click();
        co_await finche([app] { return app->fase() == Fase::configurazione; }, "l'attesa annullata");
        // The phase goes back before the screen has necessarily finished with the cancelled join,
        // and the next click needs it free.
        co_await finche([&s] { return !s.occupata(); }, "la schermata libera");
        s.aggiorna();
        di<QPushButton>(s, "configurazione.titolare")->click();
        co_await finche([app] { return app->fase() == Fase::ingresso; }, "di nuovo l'attesa");
        // The first device learns of the request through its own event, and the code it shows must
        // be the one the second device displays: that match is what a person checks before
        // confirming.
        const auto visto = co_await t->anna.prossimo<EvAbbinamento>();
        EXPECT_EQ(visto->abbinamento.codice, app->codiceIngresso());
        const QString codice = app->codiceIngresso().value_or(QString());
        // Confirmed by the request's id together with the code, as the owner would do after
        // comparing the two screens.
        EXPECT_TRUE(co_await t->anna.app().confermaAbbinamento(visto->abbinamento.id, codice));
        co_await finche([app] { return app->fase() == Fase::pronto; }, "ammesso");
        // The join the screen started ends before the test does (it still starts the engine).
        co_await finche([&s] { return !s.occupata(); }, "la schermata libera");
    }(this));
}

// The vault a relay names is shown in full and confirmed before any choice
// (and so any password) can start; a relay naming plain http is refused.
TEST_F(Configurazione, IlVaultDelPostinoSiConfermaPrima)
{
    attendi([](Configurazione* t) -> QCoro::Task<> {
        co_await t->anna.avvia();
        // A relay of its own, started with a vault that uses plain http. The check must fail on
        // that and leave no choice enabled, since the main password would travel in clear.
        PostinoDiProva chiaro({QStringLiteral("--vault"), QStringLiteral("http://vault.esempio.it")});
        SchermataConfigurazione s(t->anna.app());
        co_await verifica(s, chiaro.indirizzo());
        EXPECT_EQ(t->anna.app().errore(),
                  std::optional<QString>(QStringLiteral(
                      "postino: il postino indica un vault che non usa https: http://vault.esempio.it "
                      "(la password principale non si manda in chiaro)")));
        EXPECT_FALSE(di<QPushButton>(s, "configurazione.crea")->isEnabled());

        PostinoDiProva postino({QStringLiteral("--vault"), QStringLiteral("https://vault.esempio.it:8443")});
        // The same screen is pointed at a second relay. The error of the first must go away, and
        // the choices depend only on the new answer.
        co_await verifica(s, postino.indirizzo());
        EXPECT_FALSE(t->anna.app().errore().has_value());
        EXPECT_TRUE(visibile(s, "configurazione.vault"));
        EXPECT_EQ(
            testo(s, "configurazione.vault.domanda"),
            QStringLiteral(
                "Il vault del gruppo è https://vault.esempio.it:8443: è quello della tua organizzazione?"));
        // Visible but disabled: the relay's answer already settles which choice applies, while the
        // vault question still holds it back.
        EXPECT_TRUE(visibile(s, "configurazione.crea"));
        EXPECT_FALSE(di<QPushButton>(s, "configurazione.crea")->isEnabled())
            << "before the vault is confirmed";
        di<QPushButton>(s, "configurazione.vault.conferma")->click();
        // Nothing is awaited between the click and these checks: confirming is a local matter and
        // must take effect before click() returns.
        EXPECT_FALSE(visibile(s, "configurazione.vault"));
        EXPECT_TRUE(di<QPushButton>(s, "configurazione.crea")->isEnabled());
    }(this));
}

// A relay with no group endpoint lets both kinds through; one that does not
// answer at all says so; an added group is left from the screen, its key gone.
TEST_F(Configurazione, PostinoMutoIrraggiungibileELasciaStare)
{
    attendi([](Configurazione* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        AppStato* app = &t->anna.app();
        // An added group becomes the active one, so attivo() on the next line returns it and the
        // screen opens on its set-up, while the first group stays in place.
        co_await app->aggiungiGruppo();
        GruppoApp* nuovo = app->attivo();
        EXPECT_FALSE(nuovo->id.isEmpty());
        SchermataConfigurazione s(*app);
        EXPECT_EQ(testo(s, "configurazione.titolo"), QStringLiteral("Un gruppo in più"));
        EXPECT_TRUE(visibile(s, "configurazione.lascia"));

        PostinoMuto muto;
        co_await verifica(s, muto.indirizzo());
        // A 404 is not an error here: it gives the same card line as a relay without a version in
        // the table above, and both joining and creating stay available.
        EXPECT_EQ(testo(s, "configurazione.scheda.righe"),
                  QStringLiteral(
                      "Questo postino non dice chi è (versione di prima della 0.3.0): puoi continuare."));
        for (const char* b : scelte)
            EXPECT_TRUE(visibile(s, b) && di<QPushButton>(s, b)->isEnabled()) << b;

        // Listening on port 0 and closing again gives an address that was free a moment ago and
        // has no one answering, so the connection is refused without guessing a port.
        QTcpServer chiuso;
        chiuso.listen(QHostAddress::LocalHost, 0);
        const QString nessuno = QStringLiteral("http://127.0.0.1:%1").arg(chiuso.serverPort());
        chiuso.close();
        co_await verifica(s, nessuno);
        EXPECT_TRUE(app->errore().value_or(QString()).startsWith(QStringLiteral("postino: ")))
            << app->errore().value_or(QString()).toStdString();
        EXPECT_EQ(testo(s, "configurazione.errore"), app->errore().value_or(QString()));

        // A copy taken while the group still exists: `nuovo` must not be used once the group has
        // been left, but its entries in the archive still have to be looked up.
        const ArchivioConPrefisso vista = nuovo->archivio;
        // The key is checked to be there first; otherwise its absence at the end would prove
        // nothing.
        EXPECT_TRUE((co_await vista.leggi(QStringLiteral("dispositivo_seme"), true)).has_value());
        di<QPushButton>(s, "configurazione.lascia")->click();
        co_await finche([&s] { return s.findChild<QDialog*>(QStringLiteral("conferma")); }, "la conferma");
        s.findChild<QDialog*>(QStringLiteral("conferma"))
            ->findChild<QPushButton*>(QStringLiteral("conferma.conferma"))
            ->click();
        // Leaving takes effect some time after the confirmation, so the test waits for the list to
        // shrink from two groups to one.
        co_await finche([app] { return app->gruppi().size() == 1; }, "il gruppo lasciato");
        EXPECT_EQ(app->fase(), Fase::pronto) << "back to the first group";
        EXPECT_FALSE((co_await vista.leggi(QStringLiteral("dispositivo_seme"), true)).has_value())
            << "the device key of the group left is gone from the keyring";
    }(this));
}

// The active group changes while a check runs: the answer goes to the group
// the check started on, never to the one active now.
TEST_F(Configurazione, UnaVerificaRestaAlSuoGruppo)
{
    attendi([](Configurazione* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        AppStato* app = &t->anna.app();
        co_await app->aggiungiGruppo();
        GruppoApp* primo = app->attivo();
        // The second group added is the active one when the screen opens, so the check below
        // starts on `secondo`.
        co_await app->aggiungiGruppo();
        GruppoApp* secondo = app->attivo();
        EXPECT_NE(primo, secondo);
        SchermataConfigurazione s(*app);
        // Typed and clicked by hand because verifica() returns only once the answer is in, and the
        // switch has to come before it.
        di<QLineEdit>(s, "configurazione.postino")->setText(t->banco.postino.indirizzo());
        di<QPushButton>(s, "configurazione.verifica")->click();
        // There is no co_await between the click and this line, so the event loop has not run and
        // the relay's answer cannot have been handled yet.
        app->rendiAttivo(primo);
        co_await finche([&s] { return !s.occupata(); }, "la verifica");
        // Both sides are checked: `primo`, active when the answer arrives, must have no relay, and
        // `secondo` must have the one that was typed.
        EXPECT_FALSE(primo->postino().has_value()) << "written to the group active now";
        EXPECT_EQ(secondo->postino(), std::optional<QString>(t->banco.postino.indirizzo()));
    }(this));
}

} // namespace
