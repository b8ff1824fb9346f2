// The access request card: which controls a request allows, the labels in
// both languages, and the decisions end to end with tessel.

#include "core/stato/modi.h"
#include "e2e/gruppo_completo.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "ui/navigatore.h"
#include "ui/schede/apri_scheda.h"
#include "ui/schede/scelte_richiesta.h"
#include "ui/schede/scheda_richiesta.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The first two tests call pure functions on hand-made requests and a fixed time, so they need
// neither devices nor a window. The fixture tests run the whole path: tessel starts as a separate
// process and asks, Anna's engine reports the request as an event, its card opens on a navigator,
// and a button on it decides. A test first waits for the navigator to return to its root page,
// then reads tessel's exit code, which shows the answer the agent got. The group must be complete
// before the first request, and the process handle has to stay alive until that code is read.
constexpr qint64 adesso = 1'800'000'000;

RichiestaInArrivo richiesta(QStringList campi = {QStringLiteral("password")})
{
    // The deadline is 600 seconds after the fixed time, so a request built here has not expired.
    // The limit and the error stay unset, and the table below fills them in row by row.
    RichiestaInArrivo r;
    r.id = QStringLiteral("r1");
    r.voce = QStringLiteral("sito/db");
    r.campi = std::move(campi);
    r.scade = adesso + 600;
    return r;
}

// Enabled controls as a text: once, the seven chips, approve, deny.
QString abilitati(const Controlli& c)
{
    // Each control has a fixed place in the text, so a failed comparison shows at once which one
    // differs. With a 60 minute limit the result is "U xx..... A R": once is on, the first two
    // chips are on, approve and deny are on.
    QString s = c.unaVolta ? QStringLiteral("U") : QStringLiteral("-");
    s += u' ';
    for (const bool d : c.durate)
        s += d ? u'x' : u'.';
    // The leading space belongs to each mark, which keeps the chips apart from the two decisions
    // even when both are off.
    s += c.approva ? QStringLiteral(" A") : QStringLiteral(" -");
    s += c.rifiuta ? QStringLiteral(" R") : QStringLiteral(" -");
    return s;
}

// Each row feeds one combination of limit, fields, error, subject, chosen duration and busy state
// to the same function, and compares all ten controls in one go.
TEST(SceltaRichiesta, ControlliAbilitati)
{
    struct Caso
    {
        const char* nome;
        std::optional<QString> limite;
        QStringList campi;
        std::optional<QString> errore;
        const char* soggetto;
        // Minutes. The value need not match a chip: 30 has none, yet approve stays on with it,
        // even under a 60 minute limit.
        std::optional<int> durata;
        bool occupata;
        const char* attesi; // U/-, chips 15 60 240 1440 21600 43200 sempre, A/-, R/-
    };
    // A limit of 60 keeps the 15 and 60 chips, and with 240 chosen approve goes off while those
    // chips stay on. A totp field loses its durations with a token but not with a session. An
    // error leaves only deny, while a busy card keeps its chips and turns off the three decisions.
    const Caso casi[] = {
        {"libera",
         std::nullopt,
         {QStringLiteral("password")},
         std::nullopt,
         "sessione",
         30,
         false,
         "U xxxxxxx A R"},
        {"una-volta",
         QStringLiteral("una-volta"),
         {QStringLiteral("password")},
         std::nullopt,
         "sessione",
         30,
         false,
         "U ....... - R"},
        {"minuti:60, 30 iniziali",
         QStringLiteral("minuti:60"),
         {QStringLiteral("password")},
         std::nullopt,
         "sessione",
         30,
         false,
         "U xx..... A R"},
        {"minuti:60 con token",
         QStringLiteral("minuti:60"),
         {QStringLiteral("password")},
         std::nullopt,
         "token",
         240,
         false,
         "U xx..... - R"},
        {"totp con token",
         std::nullopt,
         {QStringLiteral("totp")},
         std::nullopt,
         "token",
         60,
         false,
         "U ....... - R"},
        {"totp con la sessione",
         std::nullopt,
         {QStringLiteral("totp")},
         std::nullopt,
         "sessione",
         60,
         false,
         "U xxxxxxx A R"},
        {"con un errore",
         std::nullopt,
         {QStringLiteral("password")},
         QStringLiteral("voce non trovata"),
         "sessione",
         30,
         false,
         "- ....... - R"},
        {"occupata",
         std::nullopt,
         {QStringLiteral("password")},
         std::nullopt,
         "sessione",
         60,
         true,
         "- xxxxxxx - -"},
    };
    for (const Caso& c : casi) {
        // A fresh request for each row, so a limit or an error from one row can't carry over into
        // the next.
        RichiestaInArrivo r = richiesta(c.campi);
        r.limite = c.limite;
        r.errore = c.errore;
        // The time passed is the one the deadline was counted from, so these rows say nothing
        // about expiry.
        EXPECT_EQ(
            abilitati(controlliAbilitati(r, adesso, QString::fromLatin1(c.soggetto), c.durata, c.occupata)),
            QString::fromLatin1(c.attesi))
            << c.nome;
    }
}

TEST(SceltaRichiesta, EtichetteNelleDueLingue)
{
    const Testi::Richiesta& it = Testi::di(QStringLiteral("it")).richiesta;
    const Testi::Richiesta& en = Testi::di(QStringLiteral("en")).richiesta;
    struct Caso
    {
        // No value means a permission without an end, which reads as "sempre".
        std::optional<int> minuti;
        const char* italiano;
        const char* inglese;
    };
    // The label takes the largest unit that fits: 240 minutes are 4 hours, and 21600 / 1440 gives
    // 15 days. The values 60 and 1440 check the singular, 15 and 30 that anything under an hour
    // stays in minutes.
    const Caso durate[] = {{std::nullopt, "sempre", "always"}, {15, "15 min", "15 min"},
                           {30, "30 min", "30 min"},           {60, "1 ora", "1 hour"},
                           {240, "4 ore", "4 hours"},          {1440, "1 giorno", "1 day"},
                           {21600, "15 giorni", "15 days"},    {43200, "30 giorni", "30 days"}};
    for (const Caso& c : durate) {
        EXPECT_EQ(etichettaDurata(c.minuti, it), QString::fromUtf8(c.italiano));
        EXPECT_EQ(etichettaDurata(c.minuti, en), QString::fromUtf8(c.inglese));
    }

    // The values x and y must not turn up in the text: a request is described by field names
    // alone.
    Voce trovata;
    trovata.campi.metti(QStringLiteral("token"), QStringLiteral("x"));
    trovata.campi.metti(QStringLiteral("chiave"), QStringLiteral("y"));
    // The star is replaced by the number and names of the item's custom fields. The fields asked
    // for by name follow it, after the semicolon.
    const QStringList tutto{QStringLiteral("*"), QStringLiteral("password"), QStringLiteral("username")};
    EXPECT_EQ(testoCampi(tutto, trovata, it),
              QStringLiteral("tutti i campi personalizzati (2): token, chiave; e password, username"));
    EXPECT_EQ(testoCampi(tutto, trovata, en),
              QStringLiteral("all custom fields (2): token, chiave; and password, username"));
    // Without a found item the star has nothing to expand into: the count is zero, and the colon
    // and names are left out.
    EXPECT_EQ(testoCampi({QStringLiteral("*")}, std::nullopt, it),
              QStringLiteral("tutti i campi personalizzati (0)"));
    // Here username comes before password, the reverse of the list above, and the text follows:
    // the order is the request's own, not a sorted one.
    EXPECT_EQ(testoCampi({QStringLiteral("username"), QStringLiteral("password")}, std::nullopt, en),
              QStringLiteral("username, password"));

    // 125 is 2 * 60 + 5. Minutes are written even when they are zero, as the next line shows for
    // 59.
    EXPECT_EQ(testoScadenza(125), QStringLiteral("2 min 5 s"));
    EXPECT_EQ(testoScadenza(59), QStringLiteral("0 min 59 s"));
    EXPECT_EQ(testoScadenza(-30), QStringLiteral("0 min 0 s")) << "stops at zero";
}

class SchedaDelGruppo : public GruppoCompleto
{
public:
    // The card of the request tessel makes now, on a navigator.
    QCoro::Task<std::pair<std::unique_ptr<QProcess>, QString>> chiediEApri(Navigatore& nav,
                                                                           const QString& sessione)
    {
        // The process starts before the wait, since its request is what produces the event.
        auto p = banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), sessione));
        const auto r = co_await anna.prossimo<EvRichiesta>();
        const QString id = r->richiesta.id;
        // A failed opening ends the test by exception, because the later steps would look for
        // buttons on the wrong page. A gtest ASSERT can't do it: it uses a plain return, which a
        // coroutine doesn't allow.
        if (!apriScheda(nav, anna.app(), QStringLiteral("richiesta"), id))
            throw std::runtime_error("nessuna scheda");
        // The caller takes over the process together with the id. Dropping the handle early would
        // kill tessel, as the QProcess destructor does with a running process.
        std::pair<std::unique_ptr<QProcess>, QString> fuori{std::move(p), id};
        co_return fuori;
    }

    // Searches only the page on top, so it must be called while the card is open. The result is
    // null for an unknown name, and the callers here click it without checking.
    static QPushButton* bottone(Navigatore& nav, const char* nome)
    {
        return nav.currentWidget()->findChild<QPushButton*>(QString::fromLatin1(nome));
    }
};

TEST_F(SchedaDelGruppo, UnaVoltaRifiutaEUnPermessoConToken)
{
    // The fixture goes in as a parameter, which the coroutine copies into its own frame. A capture
    // would live in the lambda object instead and depend on its lifetime.
    attendi([](SchedaDelGruppo* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto* radice = new QWidget;
        // The root page alone is depth 1 and an open card makes it 2, so a return to 1 is how
        // these tests see the card close.
        Navigatore nav(radice);

        auto [p, id] = co_await t->chiediEApri(nav, QStringLiteral("s1"));
        EXPECT_EQ(nav.profondita(), 2);
        auto* titolo = nav.currentWidget()->findChild<QLabel*>(QStringLiteral("richiesta.titolo"));
        EXPECT_EQ(titolo->text(), QStringLiteral("«sito/db»"));
        bottone(nav, "richiesta.una-volta")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_FALSE(u.out.isEmpty());

        auto [p2, id2] = co_await t->chiediEApri(nav, QStringLiteral("s2"));
        bottone(nav, "richiesta.rifiuta")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        // Code 2 is what tessel returns for a refusal, against 0 for a request that was granted.
        EXPECT_EQ((co_await Banco::fine(p2.get())).codice, 2);

        auto [p3, id3] = co_await t->chiediEApri(nav, QStringLiteral("s3"));
        bottone(nav, "richiesta.soggetto.token")->click();
        // 1440 minutes is one day. The approve label must show both this choice and the subject
        // picked just before it.
        bottone(nav, "richiesta.durata.1440")->click();
        // The card speaks the system's language here: either wording, whole.
        const bool italiano =
            nav.currentWidget()->findChild<QLabel*>(QStringLiteral("richiesta.barra"))->text() ==
            QStringLiteral("Richiesta di una chiave");
        EXPECT_EQ(bottone(nav, "richiesta.approva")->text(),
                  italiano ? QStringLiteral("Approva: 1 giorno · Con token")
                           : QStringLiteral("Approve: 1 day · With a token"));
        bottone(nav, "richiesta.approva")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        EXPECT_EQ((co_await Banco::fine(p3.get())).codice, 0);
        bool trovato = false;
        // 1440 * 60 gives 86400 seconds between creation and end. A permission without an end is
        // skipped before its value is read.
        for (const auto& [pid, permesso] : t->anna.motore().stato().permessi())
            trovato = trovato || (permesso.scade && *permesso.scade - permesso.creato == 86'400);
        EXPECT_TRUE(trovato) << "a one-day token permission in the ledger";
    }(this));
}

// Another device answers first: the card closes and the status text says why.
TEST_F(SchedaDelGruppo, UnAltroDispositivoRispondePrima)
{
    attendi([](SchedaDelGruppo* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto* radice = new QWidget;
        Navigatore nav(radice);
        auto [p, id] = co_await t->chiediEApri(nav, QStringLiteral("s1"));
        // The second device must hold the request before it decides, as the relay may bring it
        // there later than to Anna.
        co_await finche([t, &id] { return t->anna2.motore().richieste().contiene(id); }, "anna2 la vede");
        const Scelta rifiuta{QString(modo::rifiuta), std::nullopt};
        EXPECT_TRUE(co_await t->anna2.app().decidi(id, rifiuta));
        // Waiting until Anna's engine has dropped the request makes the next click certain to come
        // too late, rather than racing the other answer.
        co_await finche([t, &id] { return !t->anna.motore().richieste().contiene(id); }, "anna lo sa");
        // The card is still open: deciding on it now finds the request settled.
        bottone(nav, "richiesta.una-volta")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        EXPECT_EQ(t->anna.app().errore(),
                  std::optional<QString>(QStringLiteral("un altro dispositivo aveva già risposto")));
        // The agent gets the refusal given on the other device, although the button clicked here
        // was the one that grants.
        EXPECT_EQ((co_await Banco::fine(p.get())).codice, 2);
    }(this));
}

// Approvals need the fingerprint and it is refused: the card stays, with the reason.
TEST_F(SchedaDelGruppo, VerificaRifiutataLaSchedaResta)
{
    attendi([](SchedaDelGruppo* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        co_await t->anna.app().impostaImprontaApprovazioni(true);
        EXPECT_TRUE(t->anna.app().improntaApprovazioni());
        // From here the test's own fingerprint check answers no to whoever asks it.
        t->anna.verifica.esito = false;
        auto* radice = new QWidget;
        Navigatore nav(radice);
        auto [p, id] = co_await t->chiediEApri(nav, QStringLiteral("s1"));
        bottone(nav, "richiesta.una-volta")->click();
        co_await finche([&t] { return t->anna.app().errore().has_value(); }, "il motivo");
        co_await finche(
            [&nav] {
                // The navigator isn't shown in this test, so isVisible would be false for
                // everything on it. isVisibleTo tells whether the label would appear if its page
                // did.
                return nav.currentWidget()
                    ->findChild<QLabel*>(QStringLiteral("richiesta.stato"))
                    ->isVisibleTo(nav.currentWidget());
            },
            "il motivo sulla scheda");
        EXPECT_EQ(nav.profondita(), 2) << "the card stays";
        EXPECT_EQ(nav.currentWidget()->findChild<QLabel*>(QStringLiteral("richiesta.stato"))->text(),
                  QStringLiteral("approvazione non fatta: serve l'impronta"));
        // A refused fingerprint is no answer to the agent: the request still waits and can be
        // decided again.
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id));
        EXPECT_TRUE(bottone(nav, "richiesta.una-volta")->isEnabled()) << "no longer busy";
        // The check still answers no at this point, yet the refusal goes through: denying doesn't
        // depend on the fingerprint.
        bottone(nav, "richiesta.rifiuta")->click();
        co_await finche([&nav] { return nav.profondita() == 1; }, "la scheda si chiude");
        EXPECT_EQ((co_await Banco::fine(p.get())).codice, 2);
    }(this));
}

} // namespace
