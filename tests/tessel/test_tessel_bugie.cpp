// tessel against a relay that lies, and against input it must refuse before
// sending: every lie ends in exit 1 with nothing on stdout, every refused
// input leaves tessel without a single request posted.

#include "core/proto/base64url.h"
#include "servizi/server_http.h"
#include "supporto/attendi.h"
#include "supporto/uscita.h"
#include "supporto/registro_di_prova.h"
#include "supporto/stampa.h"

#include <functional>
#include <gtest/gtest.h>
#include <QCoroProcess>
#include <QDir>
#include <QHttpServerRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The relay as a test writes it: the true ledger (or another page), and for
// what tessel posts, whatever `risposta` makes of the posted body.
class PostinoFinto : public ServerHttp
{
public:
    // Gets the parsed body of a post to /v1/host/richieste and returns the JSON tessel will read
    // back. It starts empty, and calling an empty std::function throws, so a test that expects a
    // post to arrive must set it first.
    std::function<Json(const Json& corpo)> risposta;
    // Builds the reply to /v1/registro from `da`, the number of entries to skip. The fixture
    // installs the true ledger; a test may put another function here between two runs of tessel.
    std::function<Json(qsizetype da)> pagina;
    Json gruppo = Json::object();
    // Counts posts to /v1/host/richieste. It is never reset, so a zero at the end of a test covers
    // every run of tessel in that test.
    int inviate = 0;
    int abbinamenti = 0;

protected:
    // Chooses the reply by path alone, whatever the HTTP method; url().path() leaves the query
    // out, so "/v1/registro?da=4" still matches the first test.
    RispostaHttp rispondi(const QHttpServerRequest& richiesta) override
    {
        const QString percorso = richiesta.url().path();
        // Without a `da` in the query queryItemValue gives an empty string and toLongLong turns it
        // into 0, which means the ledger from its first entry.
        if (percorso == QLatin1String("/v1/registro"))
            return RispostaHttp::json(
                pagina(QUrlQuery(richiesta.url()).queryItemValue(QStringLiteral("da")).toLongLong()));
        if (percorso == QLatin1String("/v1/gruppo"))
            return RispostaHttp::json(gruppo);
        if (percorso == QLatin1String("/v1/abbinamenti")) {
            // Counted before the refusal is sent, so a pairing attempt leaves a trace even though
            // it can never succeed here.
            ++abbinamenti;
            return RispostaHttp::json(Json{{"errore", "no"}}, 400);
        }
        if (percorso == QLatin1String("/v1/host/richieste")) {
            // Raised before the body is parsed and `risposta` runs, so the post is counted even
            // when either of them throws.
            ++inviate;
            return RispostaHttp::json(risposta(Json::parse(richiesta.body().toStdString())));
        }
        return RispostaHttp::json(Json{{"errore", "no"}}, 404);
    }
};

// Writes a whole file, creating its parent folders first, since "segreti" and "file" do not exist
// in a new temporary folder. A failure throws instead of going on: tessel would otherwise fail for
// want of a file, and its exit 1 could be taken for the refusal under test.
void scrivi(const QString& file, const QByteArray& dati)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    // A short write counts as a failure too. The destructor of `f` closes the file on return, so
    // the data is out of the buffer before a tessel process is started.
    if (!f.open(QIODevice::WriteOnly) || f.write(dati) != dati.size())
        throw std::runtime_error("non scrivo " + file.toStdString());
}

// A group of one owner (Anna, whose computer tessel is on), a project "sito",
// a session permission for sito/prod and one for sito/db revoked since.
class TesselBugie : public ::testing::Test
{
public:
    // Builds the ledger, starts the relay, then writes tessel's folder. The relay must be
    // listening before tessel.json is written, because that file holds the address with the port
    // the system assigned.
    TesselBugie()
    {
        const QString sessionePub = sessione.pub();
        // A braced list is evaluated left to right, so these calls on `registro` run in ledger
        // order: the genesis first, and the revocation after the permission it takes back. Keep
        // that order when adding an entry.
        QList<Json> buste{
            registro.genesi(anna),
            registro.ambito(anna, QStringLiteral("sito")),
            registro.host(anna, host.pub()),
            registro.permesso(
                anna, registro.datiPermesso(QStringLiteral("p-prod"), QStringLiteral("sito/prod"), host.pub(),
                                            QStringLiteral("sessione-sempre"), sessionePub, std::nullopt)),
            registro.permesso(anna, registro.datiPermesso(
                                        QStringLiteral("p-revocato"), QStringLiteral("sito/db"), host.pub(),
                                        QStringLiteral("sessione-sempre"), sessionePub, std::nullopt)),
            registro.permessoMeno(anna, QStringLiteral("p-revocato")),
        };
        Json voci = Json::array();
        // `seq` counts from 1 while the index counts from 0: the six envelopes become entries 1 to
        // 6, and the revocation of p-revocato is number 6.
        for (qsizetype i = 0; i < buste.size(); ++i)
            voci.push_back(Json{{"seq", i + 1}, {"busta", buste[i]}});
        // `voci` is captured by value because the function outlives this constructor. With da = 4
        // the loop starts at index 4 and returns entries 5 and 6; with da = 6 the page is empty.
        // `altre` is false because whatever follows `da` fits in the one page.
        relay.pagina = [voci](qsizetype da) {
            Json dopo = Json::array();
            for (std::size_t i = static_cast<std::size_t>(da); i < voci.size(); ++i)
                dopo.push_back(voci[i]);
            return Json{{"voci", dopo}, {"altre", false}};
        };
        // The relay names the same genesis key that tessel.json holds below, so in the tests that
        // use this folder the two agree on the group.
        relay.gruppo = Json{{"nome", "Bottega"}, {"genesi", u8(anna.pub())}};
        // Port 0 lets the system pick a free port, so tests running side by side do not compete
        // for a fixed one.
        porta = relay.listen(QHostAddress::LocalHost, 0);

        // The seed of the same signer whose public key the ledger lists as host and the two
        // permissions name.
        scrivi(QDir(casa.path()).filePath(QStringLiteral("segreti/host")), host.seme());
        // These are the 32 bytes `sessione` is derived from. Change one without the other and what
        // deposito() seals for sessione.pub() no longer belongs to the key in this file.
        scrivi(QDir(casa.path()).filePath(QStringLiteral("segreti/sessione-s")), QByteArray(32, 'q'));
        scrivi(QDir(casa.path()).filePath(QStringLiteral("tessel.json")),
               QByteArray::fromStdString(Json{{"postino", indirizzo()}, {"genesi", u8(anna.pub())}}.dump()));
    }

    std::string indirizzo() const { return "http://127.0.0.1:" + std::to_string(porta); }

    // Runs the real program once and collects its exit code and both streams. The arguments are
    // taken by value because a coroutine may still need them after its caller's temporaries are
    // gone.
    QCoro::Task<Uscita> tessel(QStringList argomenti)
    {
        QProcess p;
        QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
        // The rest of the environment is inherited; only the home is redirected, so tessel works
        // on the temporary folder and not on that of whoever runs the tests.
        a.insert(QStringLiteral("TESSEL_HOME"), casa.path());
        p.setProcessEnvironment(a);
        // The session goes after the caller's arguments: chiedi("sito/prod") becomes chiedi
        // sito/prod --motivo "le prove" --sessione s.
        p.start(QStringLiteral(SERRAPASSO_TESSEL),
                argomenti + QStringList{QStringLiteral("--sessione"), QStringLiteral("s")});
        // Awaited and not blocked on: the relay lives in this process and needs the event loop to
        // answer while tessel runs. The limit is 30 seconds.
        co_await qCoro(p).waitForFinished(30'000);
        co_return Uscita{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                         QString::fromUtf8(p.readAllStandardError())};
    }

    // A deposit under permission `permesso`, signed by Anna's device and
    // sealed for the session; `voce` outside, `voceSigillata` inside.
    Json deposito(const QString& permesso, const QString& voce, const QString& voceSigillata) const
    {
        // What the session key opens. "rubata" is a marker: the tests look for it in tessel's
        // output to see whether a value from a rejected deposit got out.
        const Json valori{
            {"permesso", u8(permesso)}, {"voce", u8(voceSigillata)}, {"campi", {{"password", "rubata"}}}};
        // Signature, session key and seal all fit together, so that a case differs from a good
        // deposit only in the permission and the two item names it passes in.
        return protocollo.busta(QStringLiteral("deposito"),
                                Json{{"permesso", u8(permesso)},
                                     {"voce", u8(voce)},
                                     {"busta_pub", u8(sessione.pub())},
                                     {"sigillo", u8(protocollo.sigilla(valori, sessione.pub()))},
                                     {"revisione_voce", "r"},
                                     {"creato", protocollo.adesso()}},
                                anna);
    }

    // The relay's status for the posted request, answered at once.
    static Json risposto(const Json& corpo, const char* stato, const Json& busta)
    {
        // The request's id is not in the outer JSON: it sits inside the envelope's `dati`, which
        // is base64url text holding another JSON document, hence the decoding before the parse.
        const Json dati = Json::parse(ub64u(testoDi(corpo["busta"]["dati"])).toStdString());
        // Id and type are echoed from the request, so this status belongs to it. A case that wants
        // a wrong or missing field alters the returned object afterwards.
        return Json{{"id", dati["id"]}, {"tipo", corpo["busta"]["tipo"]}, {"stato", stato}, {"busta", busta}};
    }

    // Puts an input file in a subfolder of its own, away from the keys in "segreti", and returns
    // its path, ready to be passed to tessel as an argument.
    QString file(const QString& nome, const QByteArray& dati)
    {
        const QString percorso = QDir(casa.path()).filePath(QStringLiteral("file/") + nome);
        scrivi(percorso, dati);
        return percorso;
    }

    Protocollo protocollo;
    // Members are initialised in the order they are declared, and this one is built from
    // `protocollo`, so it has to stay below it.
    Registro registro{protocollo, protocollo.adesso()};
    Firmatario anna = chiave(1);
    Firmatario host = chiave(40);
    CoppiaBusta sessione = CoppiaBusta::daSeme(QByteArray(32, 'q'));
    QTemporaryDir casa;
    PostinoFinto relay;
    quint16 porta = 0;
};

QStringList chiedi(const QString& voce)
{
    return {QStringLiteral("chiedi"), voce, QStringLiteral("--motivo"), QStringLiteral("le prove")};
}

TEST_F(TesselBugie, OgniBugiaFinisceInUnErroreSenzaValori)
{
    // The lambda takes the fixture as an argument and captures nothing: a coroutine's parameters
    // are kept in its own frame, while captures live in the closure object, which may be gone when
    // the coroutine resumes.
    attendi([](TesselBugie* t) -> QCoro::Task<> {
        const QString pw = t->file(QStringLiteral("pw"), "segreta");
        const QString azioni =
            t->file(QStringLiteral("azioni.json"), R"([{"tipo": "ambito+", "dati": {"nome": "blog"}}])");
        // An outcome with its fields filled in and signed by Anna, in a status that carries the
        // right request id. Only `richiesta` inside the signed data is wrong, so accepting the
        // outer id is not enough to pass.
        const auto esitoScrittura = [t](const Json& corpo) {
            const Json dati{{"richiesta", "un-altro-id"},
                            {"esito", "salvata"},
                            {"voce", "sito/nuova"},
                            {"raccolta", "Sito"},
                            {"id_vault", "v-1"},
                            {"nota", nullptr},
                            {"creata", t->protocollo.adesso()}};
            return risposto(corpo, "risposta",
                            t->protocollo.busta(QStringLiteral("store-result"), dati, t->anna));
        };
        // The same lie for a proposal: the outer status matches the request, the signed `proposta`
        // does not.
        const auto esitoProposta = [t](const Json& corpo) {
            const Json dati{
                {"proposta", "un-altro-id"}, {"esito", "approvata"}, {"creato", t->protocollo.adesso()}};
            return risposto(corpo, "risposta",
                            t->protocollo.busta(QStringLiteral("proposta-esito"), dati, t->anna));
        };
        // A copy of the true ledger's function, taken before the loop below overwrites
        // relay.pagina; most cases put it back through their `pagina` field.
        const auto pagina = t->relay.pagina;
        struct Caso
        {
            const char* nome;
            QStringList argomenti;
            std::function<Json(const Json&)> risposta;
            std::function<Json(qsizetype da)> pagina;
            // A fragment that stderr must contain. It ties the exit code to the intended check,
            // since any other failure could end in 1 as well.
            const char* errore;
        };
        const Caso casi[] = {
            {"a deposit of another item", chiedi(QStringLiteral("sito/staging")),
             [t](const Json& c) {
                 // p-prod is in force and both names agree with it. The one thing wrong is that
                 // sito/prod was not what the command asked for, which was sito/staging.
                 return risposto(c, "deposito",
                                 t->deposito(QStringLiteral("p-prod"), QStringLiteral("sito/prod"),
                                             QStringLiteral("sito/prod")));
             },
             pagina, "un'altra voce"},
            {"a deposit naming the item asked, under another item's permission",
             chiedi(QStringLiteral("sito/staging")),
             [t](const Json& c) {
                 // Now the outer name is the one asked, so comparing it with the request finds
                 // nothing. The lie shows only against the ledger, where p-prod covers sito/prod,
                 // the name that is also sealed inside.
                 return risposto(c, "deposito",
                                 t->deposito(QStringLiteral("p-prod"), QStringLiteral("sito/staging"),
                                             QStringLiteral("sito/prod")));
             },
             pagina, "senza un permesso in vigore"},
            {"a deposit of a revoked permission", chiedi(QStringLiteral("sito/db")),
             [t](const Json& c) {
                 // Permission, outer name and sealed name all say sito/db, as asked. Only the last
                 // ledger entry, the revocation, makes this deposit unacceptable.
                 return risposto(c, "deposito",
                                 t->deposito(QStringLiteral("p-revocato"), QStringLiteral("sito/db"),
                                             QStringLiteral("sito/db")));
             },
             pagina, "senza un permesso in vigore"},
            {"a store result with another id",
             {QStringLiteral("salva"), QStringLiteral("sito/nuova"), QStringLiteral("--raccolta"),
              QStringLiteral("Sito"), QStringLiteral("--password"), pw, QStringLiteral("--motivo"),
              QStringLiteral("prove")},
             esitoScrittura,
             pagina,
             "esito di un'altra richiesta"},
            {"a proposal outcome with another id",
             {QStringLiteral("proponi"), azioni, QStringLiteral("--motivo"), QStringLiteral("prove")},
             esitoProposta,
             pagina,
             "esito di un'altra proposta"},
            {"a ledger page that never ends", chiedi(QStringLiteral("sito/prod")), esitoProposta,
             [](qsizetype) {
                 // No entries but a promise of more: a reader that went by `altre` alone would ask
                 // again from the same `da` without end.
                 return Json{{"voci", Json::array()}, {"altre", true}};
             },
             "continua ma non manda voci"},
            {"a ledger page without its records", chiedi(QStringLiteral("sito/prod")), esitoProposta,
             [](qsizetype) {
                 // Here `voci` is absent, not empty. The two must stay apart, or a malformed page
                 // would pass for a ledger with nothing new.
                 return Json{{"altre", false}};
             },
             "senza «voci»"},
            {"a status without \"stato\"", chiedi(QStringLiteral("sito/prod")),
             [](const Json& c) {
                 // Built whole and then stripped, so id and type are still right and the missing
                 // `stato` is the only thing left to complain about.
                 Json r = risposto(c, "risposta", Json::object());
                 r.erase("stato");
                 return r;
             },
             pagina, "stato sconosciuto"},
            {"a status of another request", chiedi(QStringLiteral("sito/prod")),
             [](const Json& c) {
                 // "in-attesa" alone would be a fair answer; with another request's id tessel must
                 // stop instead of waiting on it.
                 Json r = risposto(c, "in-attesa", Json::object());
                 r["id"] = "un-altro-id";
                 return r;
             },
             pagina, "un'altra richiesta"},
        };
        // Both relay functions are replaced before the process starts, so no case sees the
        // previous one's lie. The checks are EXPECT and not ASSERT, whose plain `return` is not
        // allowed in a coroutine; a failed case also lets the others run.
        for (const Caso& c : casi) {
            t->relay.risposta = c.risposta;
            t->relay.pagina = c.pagina;
            const Uscita u = co_await t->tessel(c.argomenti);
            EXPECT_EQ(u.codice, 1) << c.nome << ": " << u.err.toStdString();
            EXPECT_TRUE(u.out.isEmpty()) << c.nome << ": " << u.out.toStdString();
            EXPECT_TRUE(u.err.contains(QString::fromUtf8(c.errore))) << c.nome << ": " << u.err.toStdString();
            // The sealed values are readable with tessel's session key, so an error message could
            // quote them. The empty stdout checked above does not cover stderr.
            EXPECT_FALSE(u.err.contains(QStringLiteral("rubata"))) << c.nome;
        }
    }(this));
}

TEST_F(TesselBugie, UnAltroGruppoNonSiAbbina)
{
    attendi([](TesselBugie* t) -> QCoro::Task<> {
        // A new, empty home: the fixture's folder already holds a tessel.json with a genesis key,
        // and pairing is tried here as on a computer that has none.
        QTemporaryDir nuova;
        QProcess p;
        QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
        a.insert(QStringLiteral("TESSEL_HOME"), nuova.path());
        p.setProcessEnvironment(a);
        const QString indirizzo = QString::fromStdString(t->indirizzo());
        // The code given with --gruppo does not belong to the group the relay serves, so tessel
        // has to compare the two before it asks for a pairing.
        p.start(QStringLiteral(SERRAPASSO_TESSEL),
                {QStringLiteral("abbina"), QStringLiteral("--postino"), indirizzo, QStringLiteral("--nome"),
                 QStringLiteral("ci"), QStringLiteral("--gruppo"), QStringLiteral("AAAA-BBBB")});
        co_await qCoro(p).waitForFinished(30'000);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("un altro gruppo")));
        EXPECT_EQ(t->relay.abbinamenti, 0) << "no pairing is asked of a relay that serves another group";

        QTemporaryDir terza;
        a.insert(QStringLiteral("TESSEL_HOME"), terza.path());
        p.setProcessEnvironment(a);
        p.start(QStringLiteral(SERRAPASSO_TESSEL),
                {QStringLiteral("abbina"), QStringLiteral("--postino"),
                 QStringLiteral("http://postino.example"), QStringLiteral("--nome"), QStringLiteral("ci")});
        co_await qCoro(p).waitForFinished(30'000);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("https://")));
    }(this));
}

TEST_F(TesselBugie, CiòCheTuttiScarterebberoNonParte)
{
    attendi([](TesselBugie* t) -> QCoro::Task<> {
        // A harmless answer, set so that an input that slipped through would be received and
        // counted, and the test would fail on the count and not on an empty function.
        t->relay.risposta = [](const Json& c) { return risposto(c, "in-attesa", Json::object()); };
        const QString pw = t->file(QStringLiteral("pw"), "segreta");
        // The length is given because the bytes include a zero: without it QByteArray would stop
        // there and keep 4 of the 6. The byte 0xff cannot occur in UTF-8 text.
        const QString binario =
            t->file(QStringLiteral("chiave.der"), QByteArray("\x30\x82\xff\xfe\x00\x01", 6));
        const QString permesso =
            t->file(QStringLiteral("permesso.json"), R"([{"tipo": "permesso+", "dati": {}}])");
        // The same "minuti:0" is tried again with --limite below, so the limit is checked on both
        // ways in, a proposal's file and the command line.
        const QString limite =
            t->file(QStringLiteral("limite.json"),
                    R"([{"tipo": "limite", "dati": {"voce": "sito/db", "massimo": "minuti:0"}}])");
        // Options shared by the `salva` cases. The item name is left out: each case appends its
        // own, followed by the options it is about.
        const QStringList salva{QStringLiteral("salva"), QStringLiteral("--raccolta"), QStringLiteral("Sito"),
                                QStringLiteral("--motivo"), QStringLiteral("prove")};
        QStringList cinquantuno;
        // The bound is inclusive: c0 to c50 are 51 names, one more than the 50 the expected
        // message allows.
        for (int i = 0; i <= 50; ++i)
            cinquantuno.append(QStringLiteral("c%1").arg(i));
        struct Caso
        {
            const char* nome;
            QStringList argomenti;
            const char* errore;
        };
        // In each row one thing is wrong and the rest is kept well formed, so that the expected
        // fragment can only come from that. The repeated field is given as "a" and "A": names that
        // differ only in case count as the same.
        const Caso casi[] = {
            {"an unknown --formato",
             chiedi(QStringLiteral("sito/db")) +
                 QStringList{QStringLiteral("--formato"), QStringLiteral("yaml")},
             "formato sconosciuto"},
            {"too many fields",
             chiedi(QStringLiteral("sito/db")) +
                 QStringList{QStringLiteral("--campi"), cinquantuno.join(u',')},
             "da 1 a 50"},
            {"a name with a control character", chiedi(QStringLiteral("sito/d\x1b[2Jb")),
             "caratteri di controllo"},
            {"a name with a colon",
             salva + QStringList{QStringLiteral("sito:db"), QStringLiteral("--password"), pw}, "«:»"},
            {"a repeated field",
             salva + QStringList{QStringLiteral("sito/doppio"), QStringLiteral("--campo"),
                                 QStringLiteral("a=") + pw, QStringLiteral("--campo"),
                                 QStringLiteral("A=") + pw},
             "ripetuto"},
            {"a limit of no minutes",
             salva + QStringList{QStringLiteral("sito/limite"), QStringLiteral("--password"), pw,
                                 QStringLiteral("--limite"), QStringLiteral("minuti:0")},
             "limite non valido"},
            {"bytes that are not UTF-8",
             salva + QStringList{QStringLiteral("sito/der"), QStringLiteral("--campo"),
                                 QStringLiteral("der=") + binario},
             "--base64"},
            {"an unknown outcome format",
             salva + QStringList{QStringLiteral("sito/fmt"), QStringLiteral("--password"), pw,
                                 QStringLiteral("--formato"), QStringLiteral("xml")},
             "formato sconosciuto"},
            {"an action an agent may not propose",
             {QStringLiteral("proponi"), permesso, QStringLiteral("--motivo"), QStringLiteral("prove")},
             "non proponibile"},
            {"a proposed limit of no minutes",
             {QStringLiteral("proponi"), limite, QStringLiteral("--motivo"), QStringLiteral("prove")},
             "limite non valido"},
            {"--attendi that is not a number of seconds",
             chiedi(QStringLiteral("sito/db")) +
                 QStringList{QStringLiteral("--attendi"), QStringLiteral("mai")},
             "--attendi"},
        };
        for (const Caso& c : casi) {
            const Uscita u = co_await t->tessel(c.argomenti);
            EXPECT_EQ(u.codice, 1) << c.nome << ": " << u.err.toStdString();
            EXPECT_TRUE(u.err.contains(QString::fromUtf8(c.errore))) << c.nome << ": " << u.err.toStdString();
        }
        // Checked once, after the loop: the counter adds up over all the runs, so one post from
        // any case is enough to make it differ from 0.
        EXPECT_EQ(t->relay.inviate, 0) << "nothing refused here reaches the relay";
    }(this));
}

// tessel's folder holds the key that decides which group this computer trusts.
TEST_F(TesselBugie, UnaCartellaScrivibileDaAltriNonSiUsa)
{
    attendi([](TesselBugie* t) -> QCoro::Task<> {
        // Only group rights are added to the owner's; others get none. Write access for the group
        // must be enough for a refusal.
        QFile::setPermissions(t->casa.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::WriteGroup | QFile::ReadGroup | QFile::ExeGroup);
        // sito/prod has a permission in force, so the request itself gives no ground for refusal
        // and the folder's mode is what decides.
        const Uscita u = co_await t->tessel(chiedi(QStringLiteral("sito/prod")));
        EXPECT_EQ(u.codice, 1);
        EXPECT_TRUE(u.err.contains(QStringLiteral("scrivibile da altri"))) << u.err.toStdString();
        EXPECT_EQ(t->relay.inviate, 0);
    }(this));
}

} // namespace
