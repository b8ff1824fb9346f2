// The store, amend and proposal cards: their words in both languages, and
// each card deciding a real request tessel made, through the card's buttons.

#include "e2e/gruppo_completo.h"
#include "l10n/lingua.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "ui/bottone_a_capo.h"
#include "ui/navigatore.h"
#include "ui/schede/apri_scheda.h"
#include "ui/schede/scheda_amend.h"
#include "ui/schede/scheda_decisione.h"
#include "ui/schede/scheda_richiesta.h"
#include "ui/schede/scheda_store.h"
#include "ui/schede/testi_scritture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCoroTimer>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The first tests compare the wording functions with fixed sentences in both languages, using
// hand-built values. The fixture tests then follow one path: a secret goes into a file, tessel is
// started with its path, the matching event arrives at Anna's engine, and the card opened with the
// event's id is read and clicked. Depth 1 on the navigator means the card has closed, and tessel's
// exit code tells how the request ended. The last two tests cover cards that are left without an
// answer and cards that run out of time on a clock moved by hand.
const Testi& it = Testi::di(QStringLiteral("it"));
const Testi& en = Testi::di(QStringLiteral("en"));

TEST(TestiScritture, RaccoltaCampiEDifferenze)
{
    // Two collections are involved: the one the agent named, inside the item, and the one the item
    // will really go to. The text names both only when they differ.
    StoreInArrivo s;
    s.voce.raccolta = QStringLiteral("Progetto nuovo");
    s.raccolta = QStringLiteral("Inbox");
    EXPECT_EQ(testoRaccoltaStore(s, it.store),
              QStringLiteral("Inbox (chiesta «Progetto nuovo», che non c'è ancora)"));
    EXPECT_EQ(testoRaccoltaStore(s, en.store),
              QStringLiteral("Inbox (asked for “Progetto nuovo”, which does not exist yet)"));
    // Once the two agree, the remark about the missing collection disappears and the bare name is
    // left.
    s.raccolta = s.voce.raccolta;
    EXPECT_EQ(testoRaccoltaStore(s, it.store), QStringLiteral("Progetto nuovo"));

    struct Caso
    {
        // Each announced field holds its size first and its name second, as in 32 and "chiave".
        QList<CampoAnnunciato> campi;
        // The size of the password, kept apart from the fields. It is written after them, and left
        // out when there is none.
        std::optional<qint64> password;
        const char* italiano;
        const char* inglese;
    };
    // The three rows are fields with a password, a password alone, and nothing hidden at all,
    // which gives a dash rather than an empty text.
    const Caso casi[] = {
        {{{32, QStringLiteral("chiave")}, {4, QStringLiteral("porta")}},
         20,
         "chiave (32 byte), porta (4 byte), password (20 byte)",
         "chiave (32 bytes), porta (4 bytes), password (20 bytes)"},
        {{}, 12, "password (12 byte)", "password (12 bytes)"},
        {{}, std::nullopt, "—", "—"},
    };
    for (const Caso& c : casi) {
        VoceDaSalvare v;
        v.campi = c.campi;
        v.passwordByte = c.password;
        EXPECT_EQ(testoNascosti(v, it.store), QString::fromUtf8(c.italiano));
        EXPECT_EQ(testoNascosti(v, en.store), QString::fromUtf8(c.inglese));
    }

    // The old size decides the wording: without one the field is new and only its 4 bytes are
    // given, with one the text shows the change, here from 5 to 9.
    const Differenza nuovo{QStringLiteral("porta"), std::nullopt, 4};
    const Differenza sostituisce{QStringLiteral("username"), 5, 9};
    EXPECT_EQ(testoDifferenza(nuovo, it.amend), QStringLiteral("nuovo (4 byte)"));
    EXPECT_EQ(testoDifferenza(nuovo, en.amend), QStringLiteral("new (4 bytes)"));
    EXPECT_EQ(testoDifferenza(sostituisce, it.amend),
              QStringLiteral("sostituisce il valore di adesso: 5 → 9 byte"));
    EXPECT_EQ(testoDifferenza(sostituisce, en.amend),
              QStringLiteral("replaces the current value: 5 → 9 bytes"));

    // The collection is chosen in steps. With no item found the text is the name the agent asked
    // for, or empty if it gave none; with an item found only that item's own collections count.
    AmendInArrivo a;
    EXPECT_EQ(testoRaccoltaAmend(a), QString()) << "no row";
    a.modifica.raccolta = QStringLiteral("Chiesta");
    EXPECT_EQ(testoRaccoltaAmend(a), QStringLiteral("Chiesta"));
    // The name "Chiesta" is still set in the request here, so the empty result proves that a found
    // item overrides it.
    a.voceTrovata = Voce{};
    EXPECT_EQ(testoRaccoltaAmend(a), QString())
        << "found with no collection: no row, whatever the agent named";
    // An item may sit in several collections: they are joined with a comma, in the order they are
    // held.
    a.voceTrovata->raccolte = {QStringLiteral("Uno"), QStringLiteral("Due")};
    EXPECT_EQ(testoRaccoltaAmend(a), QStringLiteral("Uno, Due")) << "the item's own, when found";
}

// The validity line reads local time: pinned here to a zone with an offset.
TEST(TestiScritture, ValiditaInOraLocale)
{
    // Kept so the end of the test can put it back. A null array means the variable was not set at
    // all, which differs from being set to nothing.
    const QByteArray prima = qgetenv("TZ");
    qputenv("TZ", "Europe/Rome");
    // The moment is built with an explicit zone, so it doesn't depend on the variable set above.
    // On 3 March Rome is one hour ahead of UTC, so 09:05 there is 08:05 UTC, and a text made from
    // UTC would fail the comparison.
    const qint64 scade =
        QDateTime(QDate(2027, 3, 3), QTime(9, 5), QTimeZone("Europe/Rome")).toSecsSinceEpoch();
    // Hours and minutes are padded to two digits, while day and month are not: 09:05 but 3/3.
    EXPECT_EQ(testoValidita(scade),
              QStringLiteral(
                  "Valida fino alle 09:05 del 3/3. Approvando, questo dispositivo firma le modifiche nel "
                  "registro: valgono subito su tutti i dispositivi."));
    // The environment belongs to the whole process, so the tests that run after this one would
    // otherwise read the Rome zone too.
    if (prima.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", prima);
}

class SchedeScritture : public GruppoCompleto
{
public:
    // Gives back the path of a file holding the value. The tests hand that path to tessel, so the
    // value itself stays off its command line.
    QString segreto(const QString& nome, const QByteArray& valore) { return banco.file(nome, valore); }

    // The texts the cards use: the application's language, as they choose it.
    const Testi& testi() { return Testi::di(linguaScelta(anna.app().lingua(), QLocale().uiLanguages())); }

    // A missing label gives a text with its name in it instead of a null pointer, so a comparison
    // fails with a message that says which label was not there.
    static QString testo(Navigatore& nav, const char* nome)
    {
        const auto* l = nav.currentWidget()->findChild<QLabel*>(QString::fromLatin1(nome));
        return l ? l->text() : QStringLiteral("(nessuna etichetta %1)").arg(QString::fromLatin1(nome));
    }
    // Null when the page on top has no such button. The tests rely on this to check that a card
    // which can only be refused offers no way to save or amend.
    static QPushButton* bottone(Navigatore& nav, const char* nome)
    {
        return nav.currentWidget()->findChild<QPushButton*>(QString::fromLatin1(nome));
    }
    // Waits for a failed decision to settle on the card. It is meant for the first error of a
    // test: one left over from before would satisfy the first wait at once.
    QCoro::Task<> errore(Navigatore& nav, const char* stato)
    {
        co_await finche([this] { return anna.app().errore().has_value(); }, "il motivo");
        // The application's error may be set before the card has shown it and stopped being busy.
        // Reading the label or clicking again in between would depend on timing.
        co_await finche(
            [&nav, stato] {
                const auto* l = nav.currentWidget()->findChild<QLabel*>(QString::fromLatin1(stato));
                const auto* scheda = qobject_cast<SchedaDecisione*>(nav.currentWidget());
                // The cast gives null when the page on top is not a decision card, and the
                // condition then stays false instead of reading a wrong type.
                return l && l->isVisibleTo(nav.currentWidget()) && scheda && !scheda->occupata();
            },
            "il motivo sulla scheda, a decisione finita");
    }
};

// A store into a collection that does not exist goes to the Inbox: both names
// show. The timed approval, refused by the fingerprint, keeps the card; saving
// once closes it.
TEST_F(SchedeScritture, StoreInInboxEPermessoATempoRifiutato)
{
    attendi([](SchedeScritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto* radice = new QWidget;
        Navigatore nav(radice);
        // Both values are 7 bytes long, tok-123 and segreta, which are the sizes the card must
        // show further down.
        const QString token = t->segreto(QStringLiteral("token"), "tok-123");
        const QString password = t->segreto(QStringLiteral("pw"), "segreta");
        auto p = t->banco.tessel(
            {QStringLiteral("salva"), QStringLiteral("sito/nuovo"), QStringLiteral("--raccolta"),
             QStringLiteral("Progetto nuovo"), QStringLiteral("--motivo"), QStringLiteral("prove"),
             QStringLiteral("--sessione"), QStringLiteral("s1"), QStringLiteral("--campo"),
             QStringLiteral("token=") + token, QStringLiteral("--password"), password});
        const auto s = co_await t->anna.prossimo<EvStore>();
        EXPECT_TRUE(apriScheda(nav, t->anna.app(), QStringLiteral("store"), s->store.id));
        const Testi::Store& ts = t->testi().store;
        EXPECT_EQ(testo(nav, "store.titolo"), QStringLiteral("«sito/nuovo»"));
        // The sentence is put together from the same pieces the card uses, because the language
        // here depends on the system the test runs on.
        EXPECT_EQ(testo(nav, "store.raccolta"), QStringLiteral("Inbox") + ts.chiestaPrima +
                                                    QStringLiteral("Progetto nuovo") + ts.chiestaDopo);
        EXPECT_TRUE(testo(nav, "store.nota.testo").contains(QStringLiteral("Inbox")))
            << "the remark in its own card";
        // The store's word for bytes already includes the closing bracket, so none is added here:
        // in Italian this gives "token (7 byte), password (7 byte)".
        EXPECT_EQ(testo(nav, "store.nascosti"),
                  QStringLiteral("token (7") + ts.byte + QStringLiteral(", password (7") + ts.byte);
        EXPECT_FALSE(nav.currentWidget()->findChild<QWidget*>(QStringLiteral("store.errore")));

        // Set before the click, since the decision asks for the fingerprint as soon as it starts.
        t->anna.verifica.esito = false;
        bottone(nav, "store.minuti.60")->click();
        // This button breaks its label over lines and keeps the whole wording in testo(), hence
        // the cast. The wording must carry both the 60 minutes just chosen and the real
        // destination, Inbox, not the collection asked for.
        EXPECT_EQ(qobject_cast<BottoneACapo*>(bottone(nav, "store.salva-per"))->testo(),
                  ts.salvaPer + QStringLiteral("60") + ts.salvaPerMezzo + QStringLiteral("Inbox") +
                      ts.salvaPerFine);
        bottone(nav, "store.salva-per")->click();
        co_await t->errore(nav, "store.stato");
        // A fixed Italian sentence, unlike the labels above: the application's error is not
        // translated with the card.
        EXPECT_EQ(testo(nav, "store.stato"), QStringLiteral("permesso non dato: serve l'impronta"));
        EXPECT_EQ(nav.profondita(), 2) << "the card stays";
        // The button must be usable again, otherwise a refused fingerprint would leave the request
        // with no way to be saved from this card.
        EXPECT_TRUE(bottone(nav, "store.salva")->isEnabled());

        t->anna.verifica.esito = true; // saving once asks only when every decision is confirmed
        bottone(nav, "store.salva")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        const Uscita u = co_await Banco::fine(p.get());
        // The same tessel process has waited through the refused attempt and ends well only now,
        // after the second decision.
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
    }(this));
}

// A name already in the vault can only be refused: the error card and one button.
TEST_F(SchedeScritture, StoreSoloDaRifiutare)
{
    attendi([](SchedeScritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto* radice = new QWidget;
        Navigatore nav(radice);
        auto p =
            t->banco.tessel({QStringLiteral("salva"), QStringLiteral("sito/db"), QStringLiteral("--raccolta"),
                             QStringLiteral("Progetto sito"), QStringLiteral("--motivo"),
                             QStringLiteral("prove"), QStringLiteral("--utente"), QStringLiteral("app"),
                             QStringLiteral("--password"), t->segreto(QStringLiteral("pw"), "x")});
        const auto s = co_await t->anna.prossimo<EvStore>();
        // The error is already in the request when it arrives, before any card is opened, so the
        // card can choose its controls from it.
        EXPECT_TRUE(s->store.errore.has_value());
        EXPECT_TRUE(apriScheda(nav, t->anna.app(), QStringLiteral("store"), s->store.id));
        EXPECT_EQ(testo(nav, "store.errore.testo"), *s->store.errore);
        EXPECT_EQ(testo(nav, "store.utente"), QStringLiteral("app"));
        // The buttons that save are not built at all, rather than shown disabled.
        EXPECT_FALSE(bottone(nav, "store.salva"));
        EXPECT_FALSE(bottone(nav, "store.salva-per"));
        bottone(nav, "store.rifiuta")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        const Uscita rifiutato = co_await Banco::fine(p.get());
        EXPECT_NE(rifiutato.codice, 0);
    }(this));
}

// What an amend changes, by size; refused by the fingerprint it stays, then
// approved it closes. An id the vault does not hold can only be refused.
TEST_F(SchedeScritture, AmendNuovoESostituisce)
{
    attendi([](SchedeScritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto* radice = new QWidget;
        Navigatore nav(radice);
        // The amend needs the item's id in the vault, which is looked up by name. If no item
        // matched, the id would stay empty and the amend below would not reach it.
        QString idVault;
        for (const Voce& v : t->anna.app().attivo()->vault->voci())
            if (v.nome == QLatin1String("sito/db"))
                idVault = v.id;
        // 16 bytes, against the 15 of the host already stored. The port is 4 bytes and has no
        // earlier value.
        const QString host = t->segreto(QStringLiteral("host"), "db2.sito.example");
        const QString porta = t->segreto(QStringLiteral("porta"), "5433");
        auto p = t->banco.tessel(
            {QStringLiteral("modifica"), QStringLiteral("sito/db"), QStringLiteral("--id-vault"), idVault,
             QStringLiteral("--campo"), QStringLiteral("host=") + host, QStringLiteral("--campo"),
             QStringLiteral("porta=") + porta, QStringLiteral("--motivo"), QStringLiteral("nuovo server")});
        const auto a = co_await t->anna.prossimo<EvAmend>();
        EXPECT_TRUE(apriScheda(nav, t->anna.app(), QStringLiteral("amend"), a->amend.id));
        const Testi::Amend& ta = t->testi().amend;
        // The rows are numbered from zero in the order of the fields on the command line: host
        // first, as a replacement, then porta, as a new field.
        EXPECT_EQ(testo(nav, "amend.cambia.0"), ta.sostituisce + QStringLiteral("15 → 16") + ta.byte);
        // The bracket is added by hand because the amend's word for bytes comes without it, unlike
        // the store's: the row above ends with the bare word.
        EXPECT_EQ(testo(nav, "amend.cambia.1"), ta.nuovo + QStringLiteral("4") + ta.byte + u')');
        EXPECT_EQ(testo(nav, "amend.id"), idVault);
        EXPECT_FALSE(testo(nav, "amend.raccolta").isEmpty());

        t->anna.verifica.esito = false;
        bottone(nav, "amend.modifica")->click();
        co_await t->errore(nav, "amend.stato");
        EXPECT_EQ(testo(nav, "amend.stato"), QStringLiteral("modifica non fatta: serve l'impronta"));
        EXPECT_EQ(nav.profondita(), 2);
        // The card and the request are the same as before, and only the answer of the check
        // changes. This shows that a failed attempt can be repeated without asking the agent
        // again.
        t->anna.verifica.esito = true;
        bottone(nav, "amend.modifica")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();

        // The handle can be reused because the first process has already ended. Assigning over one
        // still running would kill it.
        p = t->banco.tessel(
            {QStringLiteral("modifica"), QStringLiteral("sito/db"), QStringLiteral("--id-vault"),
             QStringLiteral("00000000-0000-0000-0000-000000000000"), QStringLiteral("--raccolta"),
             QStringLiteral("Progetto sito"), QStringLiteral("--campo"), QStringLiteral("porta=") + porta,
             QStringLiteral("--motivo"), QStringLiteral("altro")});
        const auto b = co_await t->anna.prossimo<EvAmend>();
        EXPECT_TRUE(apriScheda(nav, t->anna.app(), QStringLiteral("amend"), b->amend.id));
        // With no item found there are no collections of its own to show, so the card falls back
        // to the name given by the agent.
        EXPECT_EQ(testo(nav, "amend.raccolta"), QStringLiteral("Progetto sito")) << "the requested one";
        EXPECT_EQ(testo(nav, "amend.errore.testo"),
                  QStringLiteral("voce non trovata nel vault con questo id"));
        // An amend with nothing to apply it to has no approve button, just as a store with an
        // error has no save button.
        EXPECT_FALSE(bottone(nav, "amend.modifica"));
        bottone(nav, "amend.rifiuta")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        u = co_await Banco::fine(p.get());
        EXPECT_NE(u.codice, 0);
    }(this));
}

// A proposal's actions in words, its validity, and the approval that signs them.
TEST_F(SchedeScritture, PropostaApprovata)
{
    attendi([](SchedeScritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto* radice = new QWidget;
        Navigatore nav(radice);
        // Two actions in one proposal, and they belong together: the second gives Bea access to
        // the scope "blog" that the first creates.
        const QString azioni = t->segreto(QStringLiteral("azioni.json"),
                                          R"([{"tipo": "ambito+", "dati": {"nome": "blog", "creato": 1}},
                {"tipo": "persona+", "dati": {"email": "bea@esempio.it", "nome": "Bea", "ruolo": "collega",
                                             "ambiti": ["blog"], "scade": null}}])");
        auto p = t->banco.tessel(
            {QStringLiteral("proponi"), azioni, QStringLiteral("--motivo"), QStringLiteral("il blog")});
        const auto e = co_await t->anna.prossimo<EvProposta>();
        EXPECT_TRUE(apriScheda(nav, t->anna.app(), QStringLiteral("proposta"), e->proposta.id));
        EXPECT_EQ(testo(nav, "proposta.motivo"), QStringLiteral("il blog"));
        // Action rows are numbered from one, so two actions mean that row 2 exists and row 3 does
        // not.
        EXPECT_TRUE(nav.currentWidget()->findChild<QWidget*>(QStringLiteral("proposta.azione.2")));
        EXPECT_FALSE(nav.currentWidget()->findChild<QWidget*>(QStringLiteral("proposta.azione.3")));
        // The expected text comes from the same function as the card's, because the hour depends
        // on the local zone. Its exact wording is checked above, under a fixed zone.
        EXPECT_EQ(testo(nav, "proposta.validita"), testoValidita(e->proposta.scade));
        bottone(nav, "proposta.approva")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        // Looks past the card at the state Anna's engine holds: the approved scope must really be
        // there, not just reported to the agent.
        EXPECT_TRUE(t->anna.motore().stato().ambiti().contiene(QStringLiteral("blog")));
    }(this));
}

} // namespace

namespace {

// Every kind of card is left through its back control and through Esc:
// nothing is answered, the item still waits here and on Anna's other device.
TEST_F(SchedeScritture, OgniSchedaSiLasciaSenzaDecidere)
{
    attendi([](SchedeScritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto* radice = new QWidget;
        Navigatore nav(radice);
        nav.show();
        // Esc is the navigator's shortcut: it needs the active window, as on a desktop.
        nav.activateWindow();
        // Waits for the window system and gives false if the window does not become active in
        // time. The Esc half of the test has no meaning without it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&nav));
        QString idVault;
        for (const Voce& v : t->anna.app().attivo()->vault->voci())
            if (v.nome == QLatin1String("sito/db"))
                idVault = v.id;
        const QString pw = t->segreto(QStringLiteral("pw"), "segreta");
        const QString azioni = t->segreto(QStringLiteral("azioni.json"),
                                          R"([{"tipo": "ambito+", "dati": {"nome": "blog", "creato": 1}}])");
        // A separate directory for the agent that asks to pair. It is declared before the list of
        // processes, so it is removed after they are gone.
        QTemporaryDir casa;
        struct Caso
        {
            const char* tipo;
            QStringList argomenti;
            // Passed to tessel as its second argument. It is empty for the four requests made from
            // within the group, and set just for the pairing.
            QString casa;
        };
        // One row for each kind of card. The kind is used as the card's type, as the prefix of its
        // object names and as the key to the engine's list, so the three must agree.
        const Caso casi[] = {
            {"richiesta", Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")), {}},
            {"store",
             {QStringLiteral("salva"), QStringLiteral("sito/nuovo"), QStringLiteral("--raccolta"),
              QStringLiteral("Progetto sito"), QStringLiteral("--motivo"), QStringLiteral("prove"),
              QStringLiteral("--password"), pw},
             {}},
            {"amend",
             {QStringLiteral("modifica"), QStringLiteral("sito/db"), QStringLiteral("--id-vault"), idVault,
              QStringLiteral("--password"), pw, QStringLiteral("--motivo"), QStringLiteral("prove")},
             {}},
            {"proposta",
             {QStringLiteral("proponi"), azioni, QStringLiteral("--motivo"), QStringLiteral("il blog")},
             {}},
            {"abbinamento",
             {QStringLiteral("abbina"), QStringLiteral("--postino"), t->banco.postino.indirizzo(),
              QStringLiteral("--nome"), QStringLiteral("fisso")},
             casa.path()},
        };
        // Picks the engine's list that matches the kind. Pairing is the case left at the end, so a
        // new kind added to the table needs its own branch here or it would be searched among the
        // pairings.
        const auto inAttesa = [](Motore& m, const QString& tipo, const QString& id) {
            if (tipo == QLatin1String("richiesta"))
                return m.richieste().contiene(id);
            if (tipo == QLatin1String("store"))
                return m.store().contiene(id);
            if (tipo == QLatin1String("amend"))
                return m.amend().contiene(id);
            if (tipo == QLatin1String("proposta"))
                return m.proposte().contiene(id);
            return m.abbinamenti().contiene(id);
        };
        // Holds every process until the end of the test. A handle that went away at the end of its
        // round would kill an agent that is meant to be still waiting.
        std::vector<std::unique_ptr<QProcess>> agenti;
        for (const Caso& c : casi) {
            const QString tipo = QString::fromLatin1(c.tipo);
            SCOPED_TRACE(c.tipo);
            agenti.push_back(t->banco.tessel(c.argomenti, c.casa));
            // Named before the wait: GCC 12 destroys a capturing lambda's copy inside co_await twice.
            std::function<bool(const Evento&)> suo = [&tipo](const Evento& ev) {
                // Both the kind and the event type must match, so an event of another kind that
                // arrives in the meantime is passed over instead of giving a wrong id.
                return (tipo == QLatin1String("richiesta") && std::holds_alternative<EvRichiesta>(ev)) ||
                       (tipo == QLatin1String("store") && std::holds_alternative<EvStore>(ev)) ||
                       (tipo == QLatin1String("amend") && std::holds_alternative<EvAmend>(ev)) ||
                       (tipo == QLatin1String("proposta") && std::holds_alternative<EvProposta>(ev)) ||
                       (tipo == QLatin1String("abbinamento") && std::holds_alternative<EvAbbinamento>(ev));
            };
            const EventoCondiviso e = co_await t->anna.prossimoChe(std::move(suo));
            // Stays empty if none of the types below match. The filter above lets through just the
            // five that are handled.
            QString id;
            if (const auto* r = std::get_if<EvRichiesta>(e.get()))
                id = r->richiesta.id;
            else if (const auto* st = std::get_if<EvStore>(e.get()))
                id = st->store.id;
            else if (const auto* am = std::get_if<EvAmend>(e.get()))
                id = am->amend.id;
            else if (const auto* pr = std::get_if<EvProposta>(e.get()))
                id = pr->proposta.id;
            else if (const auto* ab = std::get_if<EvAbbinamento>(e.get()))
                id = ab->abbinamento.id;

            // The same item is opened twice, left first with the back control and then with Esc,
            // so it also has to survive the first leaving to be opened again.
            for (const bool conEsc : {false, true}) {
                EXPECT_TRUE(apriScheda(nav, t->anna.app(), tipo, id));
                // Read again in each round, because every opening puts a page of its own on top.
                QWidget* carta = nav.currentWidget();
                EXPECT_EQ(nav.profondita(), 2);
                if (conEsc) {
                    QTest::keyClick(carta, Qt::Key_Escape);
                } else {
                    // Cards name their back control after their kind, as in "store.indietro".
                    auto* indietro = carta->findChild<QAbstractButton*>(tipo + QStringLiteral(".indietro"));
                    EXPECT_TRUE(indietro && indietro->isVisibleTo(carta));
                    if (indietro)
                        indietro->click();
                }
                // Read at once, without a wait: leaving a card is immediate, since there is no
                // decision to carry out first.
                EXPECT_EQ(nav.profondita(), 1) << (conEsc ? "Esc" : "back");
            }
            // That no answer was sent can't be awaited as a condition. The pause keeps the event
            // loop running long enough for an answer sent by mistake to reach the other device and
            // tessel before the checks.
            co_await QCoro::sleepFor(std::chrono::milliseconds(300));
            EXPECT_TRUE(inAttesa(t->anna.motore(), tipo, id)) << "left, not decided";
            // A pairing reaches Anna's other device too, and stays there as well.
            EXPECT_TRUE(inAttesa(t->anna2.motore(), tipo, id)) << "the relay heard an answer";
            EXPECT_EQ(agenti.back()->state(), QProcess::Running) << "tessel got an answer";
        }
        // The agents were left without an answer and would go on waiting, so they are killed. The
        // wait of up to 5 seconds each makes sure they have stopped before their handles and the
        // temporary directory go.
        for (const auto& p : agenti) {
            p->kill();
            p->waitForFinished(5000);
        }
    }(this));
}

} // namespace

namespace {

// A card left open while its item runs out: at zero every decision is off and
// the countdown says the item expired; the way back stays. The application
// stands on a clock the test moves; each card reads it on its own tick.
TEST(SchedaScaduta, AZeroSoloIndietro)
{
    constexpr qint64 t0 = 1'800'000'000;
    QTemporaryDir cartella;
    // Shared between the application and the test: the application reads the time from it, and the
    // test moves it forward.
    auto manuale = std::make_shared<OrologioManuale>(t0);
    AppStato::Opzioni opzioni;
    opzioni.cartella = cartella.path();
    opzioni.servizioSegreti = QStringLiteral("serrapasso-prova-scheda-scaduta");
    opzioni.orologio = manuale;
    AppStato app(opzioni);
    // Plain pointers are enough, because attendi returns only after the coroutine has ended and
    // both objects outlive that call.
    attendi([](AppStato* anna, OrologioManuale* orologio) -> QCoro::Task<> {
        co_await anna->avvia();
        // Taken after the start has finished, since the application must have an active group for
        // this to point to. The cards below are built on it.
        GruppoApp& g = *anna->attivo();
        // Two seconds leave room for one step with time remaining and one that lands exactly on
        // the deadline.
        const qint64 fra2 = t0 + 2;
        // These requests are made by hand and handed straight to the cards, so no relay, agent or
        // engine event is needed to watch them expire.
        RichiestaInArrivo r;
        r.id = QStringLiteral("r1");
        r.voce = QStringLiteral("sito/db");
        r.campi = {QStringLiteral("password")};
        r.scade = fra2;
        StoreInArrivo st;
        st.id = QStringLiteral("s1");
        st.voce.nome = QStringLiteral("sito/nuovo");
        st.sigillo = QStringLiteral("sigillo");
        st.scade = fra2;
        AmendInArrivo am;
        am.id = QStringLiteral("a1");
        am.modifica.nome = QStringLiteral("sito/db");
        // Marks the item as found. An amend whose item is missing offers only the refusal, and the
        // test needs the amend button to be there to see it go off.
        am.voceTrovata = Voce{};
        am.sigillo = QStringLiteral("sigillo");
        am.scade = fra2;
        // Each row owns its card, so the three live side by side until the test ends, with the
        // names of the countdown label and of the buttons to watch.
        struct Caso
        {
            std::unique_ptr<QWidget> carta;
            const char* scade;
            QStringList bottoni;
            QString scaduta;
        };
        // The store card speaks English and the other two Italian, so the expected expiry text
        // must come from the language each card was given.
        Caso casi[] = {
            {std::make_unique<SchedaRichiesta>(*anna, g, r, it),
             "richiesta.scade",
             {QStringLiteral("richiesta.una-volta"), QStringLiteral("richiesta.approva"),
              QStringLiteral("richiesta.rifiuta")},
             it.richiesta.scaduta},
            {std::make_unique<SchedaStore>(*anna, g, st, en),
             "store.scade",
             {QStringLiteral("store.salva"), QStringLiteral("store.salva-per"),
              QStringLiteral("store.rifiuta")},
             en.store.scaduta},
            {std::make_unique<SchedaAmend>(*anna, g, am, it),
             "amend.scade",
             {QStringLiteral("amend.modifica"), QStringLiteral("amend.rifiuta")},
             it.amend.scaduta},
        };
        // True only when the three labels agree. The cards refresh on their own ticks, so for a
        // moment one may still show the earlier time.
        const auto mostrano = [&casi](const QString& testo) {
            return std::all_of(std::begin(casi), std::end(casi), [&testo](const Caso& c) {
                return c.carta->findChild<QLabel*>(QString::fromLatin1(c.scade))->text() == testo;
            });
        };
        const auto tuttiAttivi = [&casi] {
            for (const Caso& c : casi)
                for (const QString& b : c.bottoni) {
                    auto* bottone = c.carta->findChild<QAbstractButton*>(b);
                    EXPECT_TRUE(bottone && bottone->isEnabled()) << b.toStdString();
                }
        };
        // Checked before the clock moves. Without it, buttons that were off from the start would
        // pass for buttons turned off by the expiry.
        tuttiAttivi();
        // One second left, read at each card's tick: everything still open.
        orologio->avanza(1);
        // The deadline is 2 seconds after the start and the clock has moved by 1, so 1 second is
        // left. The countdown reads the same in both languages, which lets one text serve for all
        // cards.
        co_await finche([&mostrano] { return mostrano(QStringLiteral("0 min 1 s")); }, "un secondo");
        tuttiAttivi();
        // The clock now equals the deadline exactly, so the remaining time is 0: an item counts as
        // expired at that second, not one later.
        orologio->avanza(1);
        // Waits on the expiry wording, not on "0 min 0 s". The comparison is made per card because
        // the wording depends on its language.
        co_await finche(
            [&casi] {
                return std::all_of(std::begin(casi), std::end(casi), [](const Caso& c) {
                    return c.carta->findChild<QLabel*>(QString::fromLatin1(c.scade))->text() == c.scaduta;
                });
            },
            "la scadenza");
        for (const Caso& c : casi) {
            for (const QString& b : c.bottoni) {
                // The button must still exist and be disabled. A missing one fails as well, so a
                // card can't pass by removing its controls.
                auto* bottone = c.carta->findChild<QAbstractButton*>(b);
                EXPECT_TRUE(bottone && !bottone->isEnabled()) << b.toStdString() << " after";
            }
            EXPECT_EQ(c.carta->findChild<QLabel*>(QString::fromLatin1(c.scade))->text(), c.scaduta);
            // Takes the part before the first dot: "store.scade" gives "store", and from it comes
            // the name of the back control, "store.indietro".
            const QString pagina = QString::fromLatin1(c.scade).section(u'.', 0, 0);
            auto* indietro = c.carta->findChild<QAbstractButton*>(pagina + QStringLiteral(".indietro"));
            EXPECT_TRUE(indietro && indietro->isEnabled());
        }
    }(&app, manuale.get()));
}

} // namespace
