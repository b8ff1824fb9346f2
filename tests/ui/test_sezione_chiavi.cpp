// The keys section against vault-prova: the list and its live search, rename
// with its refusals in the dialog, trash, the new-item page (a secure note
// without a value, a login with one), a vault's refusal in the error colour,
// and a page left behind when another group becomes active.

#include "core/vault/risposte.h"
#include "e2e/banco.h"
#include "supporto/attendi.h"
#include "supporto/widget_di_prova.h"
#include "ui/chiavi/delegato_chiavi.h"
#include "ui/chiavi/modello_chiavi.h"
#include "ui/chiavi/sezione_chiavi.h"
#include "ui/navigatore.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoroTimer>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The tests lean on these details. A handle is the part of a name before " · ", so "sito/db ·
// produzione" is listed as "sito/db". sito/cinque has five fields, more than a subtitle names.
// Archivio is read-only for anna, which provokes the vault's refusal. The personal item must stay
// out of the list.
const char* const semeChiavi = R"({
  "account": [{"email": "anna@esempio.it", "nome": "Anna", "password": "pw-anna", "iterazioni": 5000}],
  "organizzazioni": [
    {"nome": "Bottega", "membri": ["anna@esempio.it"],
     "raccolte": [{"nome": "Progetto sito"}, {"nome": "Archivio", "sola_lettura_per": ["anna@esempio.it"]}]}
  ],
  "voci": [
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/db · produzione", "utente": "app",
     "password": "s3gr3t0", "uri": "postgres://db.sito.example/app", "campi": {"host": "db", "nome_db": "app"}},
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/cinque", "password": "x",
     "campi": {"a": "1", "b": "2", "c": "3", "d": "4", "RegioneSpeciale": "eu"}},
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/smtp", "password": "smtp-pw"},
    {"organizzazione": "Bottega", "raccolte": ["Archivio"], "nome": "archivio/vecchia", "password": "v"},
    {"account": "anna@esempio.it", "nome": "personale/banca", "password": "1234"}
  ]
})";

// Each test gets a bench, a device and a vault of its own from the seed. prepara() has to be
// awaited first, because nav and sezione are null until then. The helpers that act on the
// interface are coroutines that wait for a visible state instead of a fixed time.
class SezioneDelleChiavi : public ::testing::Test
{
public:
    // The order of these members matters: anna takes her folder from banco, and destruction runs
    // backwards, so the window goes before the app its section refers to, and the app before the
    // bench.
    Banco banco{std::nullopt, Json::parse(semeChiavi)};
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    std::unique_ptr<Navigatore> nav;
    // The fixture does not delete this; prepara() hands it to the Navigatore.
    SezioneChiavi* sezione = nullptr;
    // Every call vault-prova answered: method and path.
    QStringList chiamate;

    QCoro::Task<> prepara()
    {
        co_await banco.fonda(anna);
        sezione = new SezioneChiavi(anna.app());
        nav = std::make_unique<Navigatore>(sezione);
        nav->resize(900, 700);
        nav->show();
        // Connected after the founding, so the calls that set up the group are not recorded. The
        // entries have the form "GET /path", which scritture() relies on when it tests the prefix.
        QObject::connect(banco.vault.get(), &ServerVault::servita,
                         [this](const QString& metodo, const QString& percorso, int) {
                             chiamate << metodo + u' ' + percorso;
                         });
        // The rows arrive asynchronously. Waiting here lets the tests look up rows straight away.
        co_await finche([this] { return elenco()->model()->rowCount() > 0; }, "l'elenco");
    }
    QListView* elenco() const { return trova<QListView>(sezione, "chiavi.elenco"); }
    // Looks for the exact handle, case included, among the rows the view shows at that moment. An
    // absent or filtered-out item gives an invalid index, which the tests use to prove that a row
    // is gone.
    QModelIndex riga(const QString& handle) const
    {
        QAbstractItemModel* m = elenco()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->index(i, 0).data().toString() == handle)
                return m->index(i, 0);
        return {};
    }
    // Reads the view's own model, so both the sorting and the current search show in the result.
    QStringList handle() const
    {
        QStringList tutti;
        QAbstractItemModel* m = elenco()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            tutti << m->index(i, 0).data().toString();
        return tutti;
    }
    // Counts calls that are neither a GET nor under /identity/: a PUT elsewhere adds one, a POST
    // to /identity/ adds nothing. The tests compare two readings, so the absolute number has no
    // meaning.
    int scritture() const
    {
        int n = 0;
        for (const QString& c : chiamate)
            if (!c.startsWith(QLatin1String("GET")) && !c.contains(QLatin1String("/identity/")))
                ++n;
        return n;
    }
    // The row's trailing menu, clicked as a person would, then one of its entries.
    QCoro::Task<> dalMenu(QString handleVoce, const char* azione)
    {
        const QModelIndex i = riga(handleVoce);
        EXPECT_TRUE(i.isValid()) << handleVoce.toStdString();
        // visualRect() is in viewport coordinates, so the row must be scrolled into view before a
        // click can land on it.
        elenco()->scrollTo(i);
        // The delegate itself says where the menu area lies, so a change of layout does not break
        // the click.
        const QPoint dove = DelegatoChiavi::rettangoloMenu(elenco()->visualRect(i)).center();
        QTest::mouseClick(elenco()->viewport(), Qt::LeftButton, {}, dove);
        co_await finche([this] { return trova<QMenu>(sezione, "chiavi.menu") != nullptr; }, "il menu");
        auto* menu = trova<QMenu>(sezione, "chiavi.menu");
        // Triggering an action from code does not close its menu, hence the explicit close().
        menu->findChild<QAction*>(QString::fromLatin1(azione))->trigger();
        menu->close();
        // Without this wait a second call could find the old menu and take it for the new one.
        co_await finche([this] { return trova<QMenu>(sezione, "chiavi.menu") == nullptr; }, "il menu chiuso");
    }
    // Waits until the dialog exists and is shown, then returns it. The name serves both as the
    // object name to look for and as the description of the wait.
    QCoro::Task<QDialog*> dialogo(const char* nome)
    {
        co_await finche(
            [this, nome] {
                return trova<QDialog>(sezione, nome) && trova<QDialog>(sezione, nome)->isVisible();
            },
            nome);
        co_return trova<QDialog>(sezione, nome);
    }
    // The section's flows (each marks it with a child "flusso" while it runs)
    // have ended: whatever one of them would have written is written by now.
    QCoro::Task<> flussiFiniti()
    {
        // Direct children only, so an object of the same name deeper in the section does not hold
        // up the wait.
        co_await finche(
            [this] {
                return sezione->findChildren<QObject*>(QStringLiteral("flusso"), Qt::FindDirectChildrenOnly)
                    .isEmpty();
            },
            "i flussi finiti");
    }
    // Await flussiFiniti() first: a flow still running could write after the count has been read.
    // prima is the value of scritture() taken before the action under test.
    void nienteScritto(int prima) const
    {
        EXPECT_FALSE(sezione->occupata());
        EXPECT_FALSE(sezione->messaggio().has_value());
        EXPECT_EQ(scritture(), prima);
    }
    // Waits for the section to be idle and to have a message, then compares the whole text. Being
    // idle is not enough, since the section is also idle before an action starts.
    QCoro::Task<> fatto(const QString& messaggio)
    {
        co_await finche([this] { return !sezione->occupata() && sezione->messaggio().has_value(); },
                        "l'esito");
        EXPECT_EQ(sezione->messaggio(), std::optional<QString>(messaggio));
    }
};

TEST_F(SezioneDelleChiavi, ElencoERicerca)
{
    // The fixture comes in as a parameter, which is copied into the coroutine frame. A capture
    // would live in the closure object instead and depend on its lifetime.
    attendi([](SezioneDelleChiavi* t) -> QCoro::Task<> {
        co_await t->prepara();
        // Organisation items only, by lower-cased name.
        EXPECT_EQ(t->handle(), (QStringList{QStringLiteral("archivio/vecchia"), QStringLiteral("sito/cinque"),
                                            QStringLiteral("sito/db"), QStringLiteral("sito/smtp")}));
        EXPECT_EQ(testoDi(t->sezione, "chiavi.conto"),
                  QStringLiteral("4 voci dei progetti. I valori non si vedono da qui, di proposito."));
        // The count covers all five fields but the names stop at three. sito/db below shows both
        // of its names and then its address, and sito/smtp, with neither, is left with the
        // collection alone.
        EXPECT_EQ(t->riga(QStringLiteral("sito/cinque")).data(ModelloChiavi::Sottotitolo).toString(),
                  QStringLiteral("Progetto sito · 5 campi: a, b, c"));
        EXPECT_EQ(t->riga(QStringLiteral("sito/db")).data(ModelloChiavi::Sottotitolo).toString(),
                  QStringLiteral("Progetto sito · 2 campi: host, nome_db · postgres://db.sito.example/app"));
        EXPECT_EQ(t->riga(QStringLiteral("sito/smtp")).data(ModelloChiavi::Sottotitolo).toString(),
                  QStringLiteral("Progetto sito"));
        EXPECT_TRUE(trova<QAbstractButton>(t->sezione, "chiavi.aggiungi")->isEnabled());

        // Only a custom field's name, in another case: still listed, and counted.
        auto* cerca = trova<QLineEdit>(t->sezione, "chiavi.cerca");
        // RegioneSpeciale is one of the two fields the subtitle leaves out, so the search must
        // look beyond the visible text. The leading blanks must be ignored as well.
        QTest::keyClicks(cerca, QStringLiteral("  regionespeciale"));
        EXPECT_EQ(t->handle(), QStringList{QStringLiteral("sito/cinque")});
        EXPECT_EQ(testoDi(t->sezione, "chiavi.conto"),
                  QStringLiteral("1 voci dei progetti. I valori non si vedono da qui, di proposito."));
        cerca->clear();
        QTest::keyClicks(cerca, QStringLiteral("ARCHIVIO"));
        EXPECT_EQ(t->handle(), QStringList{QStringLiteral("archivio/vecchia")}) << "by collection name";
        cerca->clear();
        // Clearing the box brings back the four organisation items.
        EXPECT_EQ(t->handle().size(), 4);

        // Locked: the list gives way to what to do.
        co_await t->anna.app().bloccaVault();
        co_await finche([t] { return visibile(t->sezione, "chiavi.bloccato"); }, "il vault bloccato");
        EXPECT_EQ(testoDi(t->sezione, "chiavi.bloccato.testo"),
                  QStringLiteral("Per gestire le chiavi serve il vault sbloccato."));
        EXPECT_FALSE(visibile(t->sezione, "chiavi.aperto"));
    }(this));
}

TEST_F(SezioneDelleChiavi, RinominaConIRifiutiNelDialogo)
{
    attendi([](SezioneDelleChiavi* t) -> QCoro::Task<> {
        co_await t->prepara();
        const int prima = t->scritture();

        // The same name: the dialog closes and nothing is written.
        co_await t->dalMenu(QStringLiteral("sito/db"), "chiavi.menu.rinomina");
        QDialog* d = co_await t->dialogo("rinomina");
        auto* campo = trova<QPlainTextEdit>(d, "rinomina.nome.campo");
        // The field starts with the full name, not the handle shown in the list, so confirming it
        // untouched really is the same name.
        EXPECT_EQ(campo->toPlainText(), QStringLiteral("sito/db · produzione"));
        trova<QAbstractButton>(d, "rinomina.conferma")->click();
        co_await finche([t] { return trova<QDialog>(t->sezione, "rinomina") == nullptr; },
                        "il dialogo chiuso");
        // The dialog can disappear before its flow has ended, so its closing alone does not prove
        // that nothing was written.
        co_await t->flussiFiniti();
        t->nienteScritto(prima);

        // Refusals stay in the dialog, under the field.
        co_await t->dalMenu(QStringLiteral("sito/db"), "chiavi.menu.rinomina");
        d = co_await t->dialogo("rinomina");
        campo = trova<QPlainTextEdit>(d, "rinomina.nome.campo");
        // The first name differs from the existing one as a whole, but its handle sito/smtp is
        // taken. The second fails for the capital in its prefix, the third because nothing remains
        // once the blanks are removed.
        const std::pair<QString, QString> rifiuti[] = {
            {QStringLiteral("sito/smtp · altro"), QStringLiteral("«sito/smtp» esiste già")},
            {QStringLiteral("Sito/db"),
             QStringLiteral("prefisso «Sito/» non valido: lo slug del progetto è minuscolo, senza spazi")},
            {QStringLiteral("  "), QStringLiteral("il nome è vuoto")},
        };
        for (const auto& [nome, errore] : rifiuti) {
            campo->setPlainText(nome);
            trova<QAbstractButton>(d, "rinomina.conferma")->click();
            // The refusal must be there as soon as click() returns. The dialog stays open, so d
            // and campo remain valid for the next name.
            EXPECT_TRUE(d->isVisible()) << nome.toStdString();
            EXPECT_EQ(testoDi(d, "rinomina.nome.errore"), errore);
        }
        // The outer blanks are dropped, and the message quotes the handle without " · produzione".
        campo->setPlainText(QStringLiteral("  sito/database · produzione "));
        trova<QAbstractButton>(d, "rinomina.conferma")->click();
        co_await t->fatto(QStringLiteral("Fatto: ora si chiama «sito/database»."));
        // This property tells a success from a refusal; the refusal test below expects "errore" in
        // the same place.
        EXPECT_EQ(
            t->sezione->findChild<QWidget*>(QStringLiteral("chiavi.messaggio"))->property("tipo").toString(),
            QStringLiteral("fatto"));
        // The list may catch up after the message, so the new row is awaited before the old one is
        // checked.
        co_await finche([t] { return t->riga(QStringLiteral("sito/database")).isValid(); }, "il nome nuovo");
        EXPECT_FALSE(t->riga(QStringLiteral("sito/db")).isValid());
    }(this));
}

TEST_F(SezioneDelleChiavi, CestinoENuoveVoci)
{
    attendi([](SezioneDelleChiavi* t) -> QCoro::Task<> {
        co_await t->prepara();
        co_await t->dalMenu(QStringLiteral("sito/smtp"), "chiavi.menu.cestino");
        QDialog* d = co_await t->dialogo("conferma");
        EXPECT_EQ(testoDi(d, "conferma.titolo"), QStringLiteral("Nel cestino «sito/smtp»?"));
        trova<QAbstractButton>(d, "conferma.conferma")->click();
        co_await t->fatto(QStringLiteral("Fatto: «sito/smtp» è nel cestino."));
        EXPECT_FALSE(t->riga(QStringLiteral("sito/smtp")).isValid());

        // The first collection is read-only here: the vault's refusal, in the error colour.
        struct Nuova
        {
            QString raccolta;
            QString servizio;
            QString valore;
        };
        const Nuova nuove[] = {
            {QStringLiteral("Archivio"), QStringLiteral("Rifiutata"), QString()},
            {QStringLiteral("Progetto sito"), QStringLiteral("Stripe"), QString()},
            {QStringLiteral("Progetto sito"), QStringLiteral("OpenRouter"), QStringLiteral("sk-1")}};
        // The refused item goes first, so the message left at the end belongs to the last item. An
        // empty value leads to a secure note, "sk-1" to a login.
        for (const Nuova& n : nuove) {
            trova<QAbstractButton>(t->sezione, "chiavi.aggiungi")->click();
            co_await finche([t] { return trova(t->nav.get(), "nuova") != nullptr; }, "la pagina");
            QWidget* p = trova(t->nav.get(), "nuova");
            auto* raccolta = trova<QComboBox>(p, "nuova.raccolta");
            // The seed names Progetto sito first, so finding Archivio at index 0 shows that the
            // box sorts its entries.
            EXPECT_EQ(raccolta->itemText(0), QStringLiteral("Archivio")) << "sorted";
            raccolta->setCurrentText(n.raccolta);
            auto* aggiungi = trova<QAbstractButton>(p, "nuova.aggiungi");
            // Before a service is typed the button is off and the page says what is missing.
            EXPECT_FALSE(aggiungi->isEnabled());
            EXPECT_EQ(testoDi(p, "nuova.problema.testo"), QStringLiteral("scrivi il servizio"));
            QTest::keyClicks(trova<QLineEdit>(p, "nuova.servizio.campo"), n.servizio);
            QTest::keyClicks(trova<QPlainTextEdit>(p, "nuova.a-cosa-serve.campo"), QStringLiteral("incassi"));
            QTest::keyClicks(trova<QLineEdit>(p, "nuova.valore.campo"), n.valore);
            // The value is no condition for adding: in the first two rounds nothing was typed into
            // its field.
            EXPECT_TRUE(aggiungi->isEnabled()) << testoDi(p, "nuova.problema.testo").toStdString();
            aggiungi->click();
            // Two waits, because the page closes on its own account and the outcome shows in the
            // section. The next round needs the old page gone, or trova() could return it.
            co_await finche([t] { return trova(t->nav.get(), "nuova") == nullptr; }, "la pagina chiusa");
            co_await finche([t] { return !t->sezione->occupata() && t->sezione->messaggio().has_value(); },
                            "l'esito");
        }
        // The last two made it; the first ended in the vault's sentence.
        EXPECT_EQ(t->sezione->messaggio(),
                  std::optional<QString>(
                      QStringLiteral("Fatto: «sito/OpenRouter — chiave API» aggiunta in Progetto sito.")));
        QAbstractItemModel* m = t->elenco()->model();
        EXPECT_TRUE(t->riga(QStringLiteral("sito/Stripe — chiave API")).isValid());
        EXPECT_FALSE(t->riga(QStringLiteral("Rifiutata — chiave API")).isValid());
        EXPECT_GT(m->rowCount(), 0);
        const Voce* nota = nullptr;
        const Voce* login = nullptr;
        for (const Voce& v : t->anna.app().attivo()->vault->voci()) {
            if (v.nome == QStringLiteral("sito/Stripe — chiave API"))
                nota = &v;
            if (v.nome == QStringLiteral("sito/OpenRouter — chiave API"))
                login = &v;
        }
        // An ASSERT contains a plain return, which a coroutine does not allow. The check is
        // therefore an EXPECT followed by co_return, which keeps the lines below from following a
        // null pointer.
        EXPECT_TRUE(nota && login);
        if (!nota || !login)
            co_return;
        // The server's own word for the kind: 2 a secure note, 1 a login.
        EXPECT_EQ(_k(leggiJson(nota->grezzo), "type"), Json(2));
        // A note has no password at all, which is different from an empty one.
        EXPECT_FALSE(nota->password.has_value());
        EXPECT_EQ(_k(leggiJson(login->grezzo), "type"), Json(1));
        EXPECT_EQ(login->password, std::optional<QString>(QStringLiteral("sk-1")));
    }(this));
}

TEST_F(SezioneDelleChiavi, RifiutoDelVaultInRosso)
{
    attendi([](SezioneDelleChiavi* t) -> QCoro::Task<> {
        co_await t->prepara();
        trova<QAbstractButton>(t->sezione, "chiavi.aggiungi")->click();
        co_await finche([t] { return trova(t->nav.get(), "nuova") != nullptr; }, "la pagina");
        QWidget* p = trova(t->nav.get(), "nuova");
        // No collection is chosen here, so the page keeps its first entry, Archivio, where anna
        // may not write.
        QTest::keyClicks(trova<QLineEdit>(p, "nuova.servizio.campo"), QStringLiteral("Vecchio"));
        QTest::keyClicks(trova<QPlainTextEdit>(p, "nuova.a-cosa-serve.campo"), QStringLiteral("prove"));
        trova<QAbstractButton>(p, "nuova.aggiungi")->click();
        co_await finche([t] { return !t->sezione->occupata() && t->sezione->messaggio().has_value(); },
                        "l'esito");
        // The wait above guarantees that there is a message to dereference. Its wording comes from
        // the refusal, so the test rules out a success and leaves the exact text open.
        EXPECT_FALSE(t->sezione->messaggio()->startsWith(QLatin1String("Fatto")));
        EXPECT_EQ(
            t->sezione->findChild<QWidget*>(QStringLiteral("chiavi.messaggio"))->property("tipo").toString(),
            QStringLiteral("errore"));
        EXPECT_TRUE(visibile(t->sezione, "chiavi.messaggio"));
        // Back from another section: no message, no query.
        t->sezione->azzera();
        EXPECT_FALSE(visibile(t->sezione, "chiavi.messaggio"));
    }(this));
}

// Another group made active while the page is open: the page closes, nothing is written.
TEST_F(SezioneDelleChiavi, AltroGruppoChiudeLaPagina)
{
    attendi([](SezioneDelleChiavi* t) -> QCoro::Task<> {
        co_await t->prepara();
        // Passed by address to the founding of the second group, and kept in the coroutine frame
        // until the test ends.
        PostinoDiProva secondo;
        co_await t->anna.app().aggiungiGruppo();
        co_await t->banco.fondaGruppo(t->anna, &secondo);
        // Founding the second group needs it to be the active one, so the test goes back to the
        // first, at index 0, before opening the page.
        co_await t->anna.app().scegliGruppo(0);
        co_await finche([t] { return t->elenco()->model()->rowCount() > 0; }, "l'elenco del primo gruppo");
        // Read after both groups are founded, so the writes of the second founding are not charged
        // to the page.
        const int prima = t->scritture();

        trova<QAbstractButton>(t->sezione, "chiavi.aggiungi")->click();
        co_await finche([t] { return trova(t->nav.get(), "nuova") != nullptr; }, "la pagina");
        QWidget* p = trova(t->nav.get(), "nuova");
        // A writable collection and both texts are filled in, so the page is ready to be sent when
        // the group changes. The add button is not pressed.
        trova<QComboBox>(p, "nuova.raccolta")->setCurrentText(QStringLiteral("Progetto sito"));
        QTest::keyClicks(trova<QLineEdit>(p, "nuova.servizio.campo"), QStringLiteral("Stripe"));
        QTest::keyClicks(trova<QPlainTextEdit>(p, "nuova.a-cosa-serve.campo"), QStringLiteral("incassi"));
        co_await t->anna.app().scegliGruppo(1);
        co_await finche([t] { return trova(t->nav.get(), "nuova") == nullptr; }, "la pagina chiusa");
        // The page may vanish while its flow is still winding up, and a late write would escape
        // the count.
        co_await t->flussiFiniti();
        t->nienteScritto(prima);
    }(this));
}

// A vault whose items carry no collection: nothing listed, nothing to add to.
TEST(SezioneChiaviSenzaRaccolte, AggiungiDisattivato)
{
    attendi([]() -> QCoro::Task<> {
        // The collection Vuota exists but holds no item, and the one item is personal. The
        // collection's existence alone must not enable the button.
        Banco banco{std::nullopt, Json::parse(R"({
          "account": [{"email": "anna@esempio.it", "nome": "Anna", "password": "pw-anna", "iterazioni": 5000}],
          "organizzazioni": [{"nome": "Bottega", "membri": ["anna@esempio.it"], "raccolte": [{"nome": "Vuota"}]}],
          "voci": [{"account": "anna@esempio.it", "nome": "personale/banca", "password": "1234"}]
        })")};
        DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
        co_await banco.fonda(anna);
        // The section stands on its own without a Navigatore, since no page is opened. It is
        // declared after anna, so it is destroyed before the app it uses.
        SezioneChiavi sezione(anna.app());
        sezione.show();
        // The list stays empty here, so waiting for a first row, as prepara() does, would not end.
        // The open panel is the sign that the vault is ready.
        co_await finche([&sezione] { return visibile(&sezione, "chiavi.aperto"); }, "il vault aperto");
        EXPECT_FALSE(trova<QAbstractButton>(&sezione, "chiavi.aggiungi")->isEnabled());
        EXPECT_EQ(testoDi(&sezione, "chiavi.conto"),
                  QStringLiteral("0 voci dei progetti. I valori non si vedono da qui, di proposito."));
    }());
}

} // namespace
