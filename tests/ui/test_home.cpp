// The home screen on real engines: layout by width, header and group
// selector, each banner (the update's from a relay serving a signed
// release), the pending list and who may confirm a pairing.

#include "core/proto/protocollo.h"
#include "e2e/gruppo_completo.h"
#include "piattaforma/installazione_aggiornamento.h"
#include "supporto/accesso_app_stato.h"
#include "supporto/attendi.h"
#include "supporto/installazione_di_prova.h"
#include "supporto/registro_di_prova.h"
#include "supporto/stampa.h"
#include "supporto/widget_di_prova.h"
#include "ui/home/home.h"

#include <gtest/gtest.h>
#include <memory>
#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <vector>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// One home on one founding device goes through its states in turn: width, section, then each
// banner raised by its own cause. The relay is stopped last, so the steps before it run with the
// connection up.
TEST(Home, LarghezzaTitoloEBanner)
{
    attendi([]() -> QCoro::Task<> {
        Banco banco;
        DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
        co_await banco.fonda(anna);
        Home home(anna.app());
        // The layout switches between these two widths: 801 still has the side rail, 800 already
        // has the bar.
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
        // The section buttons, the index and the title must move together: the click alone takes
        // the index to 2 and changes the title.
        trova<QAbstractButton>(&home, QStringLiteral("home.sezione.storico"))->click();
        EXPECT_EQ(home.sezione(), 2);
        EXPECT_EQ(testoDi(&home, "home.titolo"), QStringLiteral("Serrapasso · Storico"));
        // Back to the requests section, because the empty text awaited next belongs to its list.
        home.scegliSezione(0);

        // Nothing waits: the empty text; nothing wrong: no banner.
        co_await finche([&home] { return visibile(&home, "home.richieste.vuoto"); }, "il testo vuoto");
        // Checked only after the empty text has appeared, so the banners are judged on a home that
        // has already filled its list.
        for (const char* b : {"home.banner.postino", "home.banner.persona", "home.banner.vault",
                              "home.banner.aggiornamento", "home.banner.scarico", "home.banner.errore"})
            EXPECT_FALSE(visibile(&home, b)) << b;

        co_await anna.app().bloccaVault();
        co_await finche([&home] { return visibile(&home, "home.banner.vault"); }, "il banner del vault");
        EXPECT_EQ(testoDi(&home, "home.banner.vault.testo"),
                  QStringLiteral("Vault bloccato: senza sbloccarlo puoi solo rifiutare."));
        EXPECT_TRUE(visibile(&home, "home.banner.vault.azione"));

        // The error is set straight on the application, with the relay still up; only its banner
        // is raised here, and pressing its button must be enough to clear it.
        anna.app().impostaErrore(QStringLiteral("postino non raggiungibile: connessione rifiutata"));
        co_await finche([&home] { return visibile(&home, "home.banner.errore"); }, "il banner dell'errore");
        trova<QAbstractButton>(&home, QStringLiteral("home.banner.errore.azione"))->click();
        co_await finche([&home] { return !visibile(&home, "home.banner.errore"); }, "OK toglie l'errore");

        // A real loss of connection, not a set state: the home has to notice by itself that the
        // relay has gone.
        banco.postino.ferma();
        co_await finche([&home] { return visibile(&home, "home.banner.postino"); }, "il banner del postino");
        EXPECT_EQ(testoDi(&home, "home.banner.postino.testo"),
                  QStringLiteral("Non collegato al postino: riprovo da solo."));
    }());
}

// Between the application and the relay: passes every byte both ways, but
// what the relay sends from the byte `segno` on waits for `apri()`. A
// download then stands still at a fraction the test chose. 0xFF is never in
// UTF-8, so no header or JSON text of the relay can hold it.
class VarcoConPausa : public QObject
{
public:
    // The first byte to be held back. It may appear in the release only where the download should
    // stop.
    static constexpr char segno = '\xff';

    // Only the port is taken from the relay's address, as both ends are on the local host.
    // Listening without a port lets the system choose a free one. One newConnection signal can
    // stand for several clients, hence the loop until none is pending.
    explicit VarcoConPausa(const QString& postino)
        : m_porta(static_cast<quint16>(QUrl(postino).port()))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* cliente = m_server.nextPendingConnection())
                _collega(cliente);
        });
    }

    // Given to the application in place of the relay's own address, so that its traffic passes
    // through here.
    QString indirizzo() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // The flag must drop before the loop: _passa reads it to decide whether to look for the mark.
    // Connections with held bytes are flushed at once, and later bytes pass as they arrive.
    void apri()
    {
        m_chiuso = false;
        for (const auto& t : m_tratte)
            _passa(*t);
    }

private:
    // One client connection and its twin towards the relay. The socket handlers and m_tratte share
    // it, so it outlives the function that creates it; the QPointers turn null if a socket is
    // destroyed first.
    struct Tratta
    {
        QPointer<QTcpSocket> cliente;
        QPointer<QTcpSocket> postino;
        QByteArray trattenuti;
        bool finita = false; // the relay closed its side
    };

    // Joins a new client to its own connection to the relay. Client bytes are forwarded at once,
    // while relay bytes go through `trattenuti`, where _passa decides how many may leave.
    void _collega(QTcpSocket* cliente)
    {
        // Moves the socket from the server's ownership to this object, which also owns its twin.
        cliente->setParent(this);
        auto t = std::make_shared<Tratta>();
        t->cliente = cliente;
        t->postino = new QTcpSocket(this);
        connect(cliente, &QTcpSocket::readyRead, this, [t] {
            if (t->postino)
                t->postino->write(t->cliente->readAll());
        });
        connect(cliente, &QTcpSocket::disconnected, this, [t] {
            if (t->postino)
                t->postino->disconnectFromHost();
        });
        // Appended before the decision, so bytes already held stay ahead of the new ones and the
        // order is kept.
        connect(t->postino, &QTcpSocket::readyRead, this, [this, t] {
            t->trattenuti.append(t->postino->readAll());
            _passa(*t);
        });
        // The relay's close is only noted: closing the client here would cut off the bytes still
        // held for it.
        connect(t->postino, &QTcpSocket::disconnected, this, [this, t] {
            t->finita = true;
            _passa(*t);
        });
        // Written while it connects, the client's first bytes wait in the socket's buffer.
        t->postino->connectToHost(QHostAddress::LocalHost, m_porta);
        // The handlers hold their own copies of the pointer, so moving this one leaves them valid.
        m_tratte.push_back(std::move(t));
    }

    // Sends the client what may leave now. With the gate closed and headers of h bytes before the
    // 1000-byte release, the mark is at h + 420: that many bytes go out and the rest stay. The
    // mark is then at index 0, so further calls send nothing until `apri()`, after which the whole
    // buffer goes.
    void _passa(Tratta& t)
    {
        if (!t.cliente)
            return;
        const qsizetype fin = m_chiuso ? t.trattenuti.indexOf(segno) : -1;
        const qsizetype quanti = fin < 0 ? t.trattenuti.size() : fin;
        t.cliente->write(t.trattenuti.left(quanti));
        t.trattenuti.remove(0, quanti);
        // The relay's close reaches the client only once nothing is held, so a paused download
        // looks slow rather than broken off.
        if (t.finita && t.trattenuti.isEmpty())
            t.cliente->disconnectFromHost();
    }

    quint16 m_porta;
    // Closed from the start, and nothing closes it again after `apri()`: one object serves for one
    // pause.
    bool m_chiuso = true;
    QTcpServer m_server;
    // Keeps every connection within reach of `apri()`, since the application may open more than
    // one.
    std::vector<std::shared_ptr<Tratta>> m_tratte;
};

// The update banners follow the application's own check and download:
// nothing before a check, the newer release after it, whose "Aggiorna" opens
// the confirmation; once confirmed, the download's percentage (420 of 1000
// bytes: 42) with no "Aggiorna" beside it, then the file installed.
TEST(Home, AggiornamentoDalPostino)
{
    // The folders are declared before the relay and the application, so they are destroyed after
    // both and stay in place while either may use them.
    QTemporaryDir cartella;
    QTemporaryDir rilasci;
    QTemporaryDir scaricamenti;
    // 420 + 1 + 579 = 1000 bytes, with the mark at index 420: exactly 420 bytes get through before
    // the pause. Changing either length changes the percentage awaited below.
    const QByteArray rilascio = QByteArray(420, 'a') + VarcoConPausa::segno + QByteArray(579, 'b');
    // The version is repeated in the manifest and in the expected texts, so they change together.
    // It must stay above SERRAPASSO_VERSIONE for the banner to appear.
    const QString nome =
        QStringLiteral("serrapasso-0.8.0-") + piattaformaCorrente() + QStringLiteral(".tar.gz");
    {
        // The inner block closes the file, so its bytes are written out before the relay starts.
        QFile f(QDir(rilasci.path()).filePath(nome));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rilascio);
    }
    // Signs the manifest here; its public half goes into the application's configuration below, so
    // the two must come from the same key.
    const Firmatario chiaveRilasci = chiave(60);
    Json voce = Json::object();
    voce["nome"] = u8(nome);
    // Hash and size are computed from the very bytes written to disk, so the manifest cannot drift
    // from the file when the content changes.
    voce["sha256"] = QCryptographicHash::hash(rilascio, QCryptographicHash::Sha256).toHex().toStdString();
    voce["byte"] = rilascio.size();
    Json manifest = Json::object();
    manifest["versione"] = "0.8.0";
    manifest["creato"] = 1'800'000'000;
    manifest["file"] = Json::object();
    manifest["file"][u8(piattaformaCorrente())] = voce;
    {
        QFile m(QDir(rilasci.path()).filePath(QStringLiteral("versioni.json")));
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write(QByteArray::fromStdString(
            Protocollo().busta(QStringLiteral("versioni"), manifest, chiaveRilasci).dump()));
    }
    // The application receives a pointer to this object, so it must be declared before `stato` and
    // outlive it. It records what would be installed.
    InstallazioneDiProva finta;
    AppStato::Opzioni opzioni;
    opzioni.cartella = cartella.path();
    opzioni.servizioSegreti = QStringLiteral("serrapasso-prova-home-aggiornamento");
    opzioni.installazione = &finta;
    opzioni.cartellaScaricamenti = scaricamenti.path();
    PostinoDiProva postino({QStringLiteral("--rilasci"), rilasci.path()});
    VarcoConPausa passaggio(postino.indirizzo());
    AppStato stato(opzioni);
    // The values come in as parameters, which the coroutine keeps in its own frame; captures would
    // live in the lambda object instead.
    attendi([](AppStato* app, VarcoConPausa* varco, InstallazioneDiProva* installazione, QString chiave,
               QByteArray dati) -> QCoro::Task<> {
        co_await app->avvia();
        // The group is read at the gate's address, not the relay's, which is what puts the later
        // download behind the pause.
        const InfoGruppo info = co_await app->leggiGruppo(varco->indirizzo());
        co_await app->impostaPostino(info);
        // Set before the check, because the manifest is signed with this test's own key.
        co_await AccessoProve<AppStato>::impostaConfig(*app, "chiave_rilasci", u8(chiave));
        Home home(*app);
        home.show();
        EXPECT_FALSE(visibile(&home, "home.banner.aggiornamento")) << "no check yet";

        co_await app->controllaAggiornamenti(true);
        // Looked at before waiting for the banner, so a failed check shows its own error instead
        // of a plain timeout.
        EXPECT_EQ(app->erroreAggiornamento(), std::nullopt);
        co_await finche([&home] { return visibile(&home, "home.banner.aggiornamento"); },
                        "la nuova versione");
        EXPECT_EQ(testoDi(&home, "home.banner.aggiornamento.testo"),
                  QStringLiteral("C'è la versione 0.8.0 (questa è ") + QStringLiteral(SERRAPASSO_VERSIONE) +
                      QStringLiteral(")."));
        EXPECT_FALSE(visibile(&home, "home.banner.scarico"));

        trova<QAbstractButton>(&home, "home.banner.aggiornamento.azione")->click();
        // The dialog is looked up afresh at each try, and must be both present and visible before
        // its button is pressed.
        co_await finche(
            [&home] {
                return trova<QDialog>(&home, "conferma") && trova<QDialog>(&home, "conferma")->isVisible();
            },
            "la conferma");
        QDialog* d = trova<QDialog>(&home, "conferma");
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Aggiorno alla 0.8.0?"));
        trova<QAbstractButton>(d, "conferma.conferma")->click();

        // The percentage cannot run past 42 while the gate is closed, so this wait does not depend
        // on catching a passing value.
        co_await finche(
            [&home] {
                return testoDi(&home, "home.banner.scarico.testo") ==
                       QStringLiteral("Scarico l'aggiornamento: 42%");
            },
            "il 42%");
        EXPECT_TRUE(visibile(&home, "home.banner.scarico"));
        EXPECT_TRUE(visibile(&home, "home.banner.aggiornamento"));
        EXPECT_FALSE(visibile(&home, "home.banner.aggiornamento.azione")) << "no Aggiorna while downloading";
        // With 580 bytes still held, an installation here would mean that an incomplete file had
        // been accepted.
        EXPECT_TRUE(installazione->installati.isEmpty());

        varco->apri();
        co_await finche([installazione] { return !installazione->installati.isEmpty(); }, "l'installazione");
        EXPECT_EQ(installazione->installati, QStringList{QStringLiteral("0.8.0")});
        // Compares the whole content, so bytes lost, doubled or reordered around the pause would
        // show.
        EXPECT_EQ(installazione->contenuto, dati);
        co_await finche([&home] { return !visibile(&home, "home.banner.scarico"); },
                        "lo scaricamento finito");
    }(&stato, &passaggio, &finta, chiaveRilasci.pub(), rilascio));
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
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
        // This process stays open on its request until the refusal near the end, so the pointer is
        // kept to collect it there.
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        const QString riga = QStringLiteral("home.riga.richiesta.") + r->richiesta.id;
        co_await finche([&daAnna, &riga] { return daAnna.findChild<QWidget*>(riga) != nullptr; }, "la riga");
        // Neither home is ever shown, so isVisible() would be false for every child; isVisibleTo()
        // tells whether the widget would appear if its home were.
        EXPECT_FALSE(trova(&daAnna, QStringLiteral("home.richieste.vuoto"))->isVisibleTo(&daAnna));
        EXPECT_EQ(trova<QLabel>(&daAnna, riga + QStringLiteral(".titolo"))->text(),
                  QStringLiteral("«sito/db» per agente"));

        // A third device asks to join with Anna's e-mail, which makes the pairing hers to confirm.
        DispositivoApp terzo{QStringLiteral("anna3"), t->banco.cartella.filePath(QStringLiteral("anna3"))};
        co_await terzo.avvia();
        const InfoGruppo info = co_await terzo.app().leggiGruppo(t->banco.postino.indirizzo());
        co_await terzo.app().impostaPostino(info);
        // Started but not awaited: it stays pending until the cancel below, and awaiting it here
        // would stop the test before Anna's row could be checked.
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

        // A refusal is a decision too, and it must take the row away just as an approval would.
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
        // Slightly ahead of the clock, not in the past: the person is still valid when saved and
        // expires by itself while Carlo's home is open.
        const qint64 fra = t->anna.app().protocollo().adesso() + 3;
        // Saves Carlo again under the same e-mail, with an expiry. The time is captured by value,
        // as the operation is handed over to be run with the engine.
        AppStato::Operazione scade = [fra](Motore& m) {
            return m.salvaPersona({QStringLiteral("sito")}, QStringLiteral("carlo@esempio.it"),
                                  QStringLiteral("Carlo"), QStringLiteral("collega"), fra);
        };
        co_await t->anna.app().esegui(std::move(scade));
        // The wait has a longer limit of its own, since the expiry has to come before the banner
        // can.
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
    // The access request is made first and the store second, so finding the store on top shows
    // that the list does not follow arrival.
    attendi([](HomeDelGruppo* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        Home home(t->anna.app());
        home.resize(1000, 700);
        // Sized and shown because the test compares positions, which need a real layout.
        home.show();
        auto chiesta = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        // Awaited before the second process starts; otherwise the two could arrive in either order
        // and the test would prove less.
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        QFile valore(t->banco.cartella.filePath(QStringLiteral("valore")));
        valore.open(QIODevice::WriteOnly);
        valore.write("nuovo");
        // Closed before tessel is given its path, so the content is on disk when it reads the
        // file.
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
        // New rows can share the same y until the layout has run; comparing them at once could
        // find 0 against 0 and fail.
        co_await finche([&] { return trova(&home, rigaStore)->y() != trova(&home, rigaRichiesta)->y(); },
                        "disposte");
        EXPECT_LT(trova(&home, rigaStore)->y(), trova(&home, rigaRichiesta)->y());
        // Neither request is ever decided, so both processes would still be waiting for an answer:
        // they are killed first, then collected.
        chiesta->kill();
        salva->kill();
        co_await Banco::fine(chiesta.get());
        co_await Banco::fine(salva.get());
    }(this));
}

} // namespace
