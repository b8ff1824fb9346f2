// tessel end to end: the real program against a real postino, with a
// scripted approving device and the real secure store (gnome-keyring).

#include "core/proto/base64url.h"
#include "postino/gruppo_sul_postino.h"
#include "servizi/server_http.h"
#include "supporto/attendi.h"
#include "supporto/richiedi.h"
#include "supporto/stampa.h"
#include "supporto/uscita.h"

#include <QCoroProcess>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Fixture that runs the tessel program as a child process inside the group its base class sets up.
// A test calls abbina() first, then starts a command with avvia(), takes the message pushed to
// Anna's device, posts a signed answer built by risposta() or esitoScrittura(), and collects exit
// code and output with fine(). The order matters: waiting for the end before answering would leave
// the command waiting too, unless the test is about a wait that runs out.
class Tessel : public GruppoSulPostino
{
public:
    explicit Tessel(QStringList argomenti = {})
        : GruppoSulPostino(std::move(argomenti))
    {}

    QProcessEnvironment ambiente() const
    {
        // Starts from the environment of the test run, so the child can still find its programs
        // and the session's secure store. TESSEL_HOME then points it at this test's own directory,
        // and a TESSEL_SESSIONE set in the developer's shell is dropped so that it cannot reach
        // the program.
        QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
        a.insert(QStringLiteral("TESSEL_HOME"), casa.path());
        a.remove(QStringLiteral("TESSEL_SESSIONE"));
        return a;
    }

    // Returns without waiting for the process to start or end. The caller owns it: destroying a
    // running QProcess kills it, so a test that reuses the same pointer for the next command first
    // awaits fine() on the old one.
    std::unique_ptr<QProcess> avvia(const QStringList& argomenti)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(ambiente());
        p->start(QStringLiteral(SERRAPASSO_TESSEL), argomenti);
        return p;
    }

    // Static because it needs nothing but the process: TesselDifese uses it without a fixture, and
    // one test passes it a shell. The wait suspends the coroutine instead of blocking the thread,
    // so the event loop keeps serving connections that live in the test. Reading empties both
    // channels, so the output is kept in the returned Uscita and cannot be read a second time from
    // the process.
    static QCoro::Task<Uscita> fine(QProcess* p)
    {
        co_await qCoro(p).waitForFinished(60'000);
        co_return Uscita{p->exitCode(), QString::fromUtf8(p->readAllStandardOutput()),
                         QString::fromUtf8(p->readAllStandardError())};
    }

    // Pairs tessel with the group: Anna's device sees the pairing with the
    // same code tessel prints, and confirms it.
    QCoro::Task<> abbina()
    {
        co_await fonda();
        // Anna's device is connected before tessel starts, so it is there to receive the pairing
        // that the next step sets off.
        richiedi(co_await anna.collegati(postino.indirizzoWs()), "anna non entra");
        const QStringList argomenti{QStringLiteral("abbina"), QStringLiteral("--postino"),
                                    postino.indirizzo(), QStringLiteral("--nome"), QStringLiteral("agente")};
        auto p = avvia(argomenti);
        const Json m = co_await anna.prossimo(QStringLiteral("abbinamento"));
        pubTessel = testoDi(m["pub"]);
        EXPECT_EQ(m["tipo_abbinamento"], "host");
        // The code is computed again here from the public key in the message. It must match the
        // one the message carries, and further down the one tessel printed, which ties all three
        // to the same key.
        EXPECT_EQ(testoDi(m["codice"]), protocollo.codiceAbbinamento(pubTessel));
        // Publishing the host record, signed with Anna's key, is the confirmation. It comes before
        // fine() because the abbina command is still running, waiting for it.
        co_await pubblica(registro.host(kAnna, pubTessel));
        const Uscita u = co_await fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_TRUE(u.out.contains(testoDi(m["codice"]))) << "tessel shows the code the device shows";
        // The EXPECT lines above record a failure and go on, and an ASSERT macro cannot stand in a
        // coroutine because it contains a plain return. The condition is repeated through richiedi
        // because the steps after pairing have no meaning without it.
        richiedi(u.codice == 0, "abbinamento non riuscito");
    }

    // The device's answer to a request pushed to it, sealed for its session.
    Json risposta(const Json& messaggio, const Firmatario& da, bool approva, const Json& valori,
                  const QString& modo = QStringLiteral("una-volta"),
                  const std::optional<QByteArray>& token = std::nullopt)
    {
        // Two envelopes are opened, one inside the other: the request, then the session it
        // carries. The values are sealed to the public key found in the inner one, so the answer
        // can be opened by the session that asked.
        const Json r = protocollo.apri(messaggio["busta"], QStringLiteral("richiesta"));
        const Json s = protocollo.apri(r["sessione"], QStringLiteral("sessione"));
        Json dati{{"richiesta", r["id"]}, {"esito", approva ? "approvata" : "negata"}};
        if (approva) {
            // The request's id goes inside the seal as well as in the signed data, so the sealed
            // values are bound to this request. The token, when there is one, travels in here too
            // and never in the readable part.
            Json sigillato{{"richiesta", r["id"]}, {"campi", valori}};
            if (token)
                sigillato["token"] = u8(b64u(*token));
            dati["modo"] = u8(modo);
            // Stays null even when the mode is a standing one: the permission record and its
            // deposit are published apart, by permessoEDeposito().
            dati["permesso"] = nullptr;
            dati["voce"] = r["voce"];
            dati["scade"] = nullptr;
            dati["nota"] = nullptr;
            dati["sigillo"] = u8(protocollo.sigilla(sigillato, testoDi(s["pub"])));
        } else {
            // A refusal has no item and no seal, just the outcome and this note, which tessel
            // repeats on its standard error.
            dati["modo"] = nullptr;
            dati["nota"] = "non ora";
        }
        dati["creata"] = protocollo.adesso();
        return Json{{"busta", protocollo.busta(QStringLiteral("risposta"), dati, da)}};
    }

    // The public key of the session behind a request. Tests compare it between two runs, or hand
    // it to permessoEDeposito() so that the deposit is sealed to a key that session already holds.
    QString sessionePub(const Json& messaggio) const
    {
        const Json r = protocollo.apri(messaggio["busta"]);
        return testoDi(protocollo.apri(r["sessione"])["pub"]);
    }

    // A standing permission for the item and its deposit, as a device leaves them.
    QCoro::Task<> permessoEDeposito(QString id, QString voce, QString modo, QString bustaPub,
                                    std::optional<QString> firmaPub, Json valori)
    {
        // The parameters are taken by value so that they live in the coroutine's frame across both
        // suspensions. bustaPub is the key the deposit is made for: the session's own for a
        // session permission, the token's for a token permission. firmaPub is given in the token
        // case alone. The record and the deposit are linked by the same id, and the record is
        // published first.
        Json record = registro.datiPermesso(id, voce, pubTessel, modo, bustaPub, std::nullopt, firmaPub);
        co_await pubblica(registro.permesso(kAnna, record));
        const Json depositato = deposito(id, voce, bustaPub, valori, kAnna);
        richiedi((co_await http.post(QStringLiteral("/v1/depositi"), depositato)).stato == 200,
                 "deposito rifiutato");
    }

    // Googletest builds a new fixture for each test, so each one starts with an empty TESSEL_HOME,
    // and the directory is removed with the fixture.
    QTemporaryDir casa;
    // Set by abbina() from the pairing message and empty before it; permessoEDeposito() grants its
    // permissions to this key.
    QString pubTessel;
};

// The arguments of a chiedi command. The session name is what decides which key tessel uses: the
// same name in two runs means the same key, a new name a new one. With the default format the bare
// value is printed, followed by a newline.
QStringList chiedi(const QString& voce, const QString& sessione,
                   const QString& campi = QStringLiteral("password"),
                   const QString& formato = QStringLiteral("valore"))
{
    return {QStringLiteral("chiedi"),     voce,    QStringLiteral("--motivo"),  QStringLiteral("le prove"),
            QStringLiteral("--campi"),    campi,   QStringLiteral("--formato"), formato,
            QStringLiteral("--sessione"), sessione};
}

TEST_F(Tessel, AbbinaTieneLaChiaveNelPortachiavi)
{
    // The lambda captures nothing and gets the fixture as a parameter. Captures would live in the
    // lambda object, which may be gone when the coroutine resumes, while a parameter is copied
    // into the coroutine's frame. The other tests here follow the same form.
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        EXPECT_TRUE(QFile::exists(QDir(t->casa.path()).filePath(QStringLiteral("tessel.json"))));
        // This holds when a secure store is running for the session. The segreti directory is
        // where tessel looks for keys kept in files, as TesselDifese does by writing them there
        // itself.
        EXPECT_FALSE(QDir(QDir(t->casa.path()).filePath(QStringLiteral("segreti"))).exists())
            << "with a secure store, no secret goes to a file";
    }(this));
}

TEST_F(Tessel, UnaVoltaRifiutataENelFormatoChiesto)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        auto p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("s1"),
                                 QStringLiteral("username,password"), QStringLiteral("json")));
        const Json m = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        // The password has a space and an apostrophe, so a slip in quoting on the way to the
        // output would show.
        const Json valori{{"username", "app"}, {"password", "pw d'oro"}};
        EXPECT_EQ(
            (co_await t->http.post(QStringLiteral("/v1/risposte"), t->risposta(m, t->kAnna, true, valori)))
                .stato,
            200);
        Uscita u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        // The item's name beside the values, never among them.
        const Json atteso{{"voce", "sito/db"}, {"campi", valori}};
        // Compared as parsed JSON, so the order of the keys and the spacing of the output do not
        // matter.
        EXPECT_EQ(Json::parse(u.out.toStdString()), atteso);

        // The same item from the same session again: an approval given once leaves nothing behind,
        // so the request must reach Anna's device a second time.
        p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const Json m2 = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        EXPECT_EQ(
            (co_await t->http.post(QStringLiteral("/v1/risposte"), t->risposta(m2, t->kAnna, false, {})))
                .stato,
            200);
        u = co_await Tessel::fine(p.get());
        // For chiedi, 2 means that a person refused. The tests below fix the others: 0 when the
        // values are given, 3 when no answer came in time, 1 for an error of tessel's own.
        EXPECT_EQ(u.codice, 2);
        EXPECT_TRUE(u.err.contains(QStringLiteral("rifiutata: «non ora»"))) << u.err.toStdString();
        EXPECT_TRUE(u.out.isEmpty());
    }(this));
}

TEST_F(Tessel, UnPermessoDiSessioneRispondeSenzaDispositivi)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        auto p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("lavoro")));
        const Json m = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        // Read from the first request because the deposit below has to be sealed to the key that
        // the session named lavoro will use again.
        const QString pubSessione = t->sessionePub(m);
        const Json valori{{"password", "s3greta"}};
        co_await t->http.post(QStringLiteral("/v1/risposte"),
                              t->risposta(m, t->kAnna, true, valori, QStringLiteral("sessione-sempre")));
        EXPECT_EQ((co_await Tessel::fine(p.get())).out, QStringLiteral("s3greta\n"));
        co_await t->permessoEDeposito(QStringLiteral("permesso-lavoro"), QStringLiteral("sito/db"),
                                      QStringLiteral("sessione-sempre"), pubSessione, std::nullopt, valori);
        // With Anna's device gone nobody can answer by hand, so a value in the next run can come
        // from nothing but the deposit.
        t->anna.scollega();

        // Same session, nobody online: the deposit answers.
        p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("lavoro")));
        Uscita u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("s3greta\n"));

        // A new session has its own key: the permission does not cover it.
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non rientra");
        p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("altra")));
        const Json altra = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        EXPECT_NE(t->sessionePub(altra), pubSessione);
        co_await t->http.post(QStringLiteral("/v1/risposte"), t->risposta(altra, t->kAnna, false, {}));
        u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 2) << u.err.toStdString();
    }(this));
}

TEST_F(Tessel, IlTokenValeDaUnAltraSessione)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        // A token yields two public keys: one that the deposit is sealed to, and one that goes
        // into the permission record and that a request names when it makes use of the token.
        const QByteArray token = t->protocollo.tokenNuovo();
        const auto [bustaPub, firmaPub] = t->protocollo.tokenPubbliche(token);
        auto p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("prima")));
        const Json m = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        const Json valori{{"password", "col-token"}};
        // The token itself reaches tessel here, inside the sealed answer. The later runs are never
        // given it on the command line.
        co_await t->http.post(QStringLiteral("/v1/risposte"),
                              t->risposta(m, t->kAnna, true, valori, QStringLiteral("token-sempre"), token));
        richiedi((co_await Tessel::fine(p.get())).codice == 0, "prima richiesta non data");
        co_await t->permessoEDeposito(QStringLiteral("permesso-token"), QStringLiteral("sito/db"),
                                      QStringLiteral("token-sempre"), bustaPub, firmaPub, valori);
        t->anna.scollega();

        // A different session name means a different session key, and this deposit is not sealed
        // to that one. A value can come out just because tessel kept the token from the first
        // answer.
        p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("seconda")));
        const Uscita u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("col-token\n"));

        // Revoked, the token matches nothing: it is not sent, and a person answers.
        co_await t->pubblica(t->registro.permessoMeno(t->kAnna, QStringLiteral("permesso-token")));
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non rientra");
        p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("terza")));
        const Json m3 = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        EXPECT_FALSE(t->protocollo.apri(m3["busta"]).contains("token_firma_pub"));
        // A value different from the deposited one, so the output tells which of the two paths
        // answered: the old deposit would print col-token.
        const Json nuovi{{"password", "da-una-persona"}};
        co_await t->http.post(QStringLiteral("/v1/risposte"), t->risposta(m3, t->kAnna, true, nuovi));
        const Uscita dopo = co_await Tessel::fine(p.get());
        EXPECT_EQ(dopo.out, QStringLiteral("da-una-persona\n")) << dopo.err.toStdString();
    }(this));
}

TEST_F(Tessel, EseguiMetteIValoriSoloNellAmbiente)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        // The first --voce names no field and stands for the password; the second asks for
        // username. What follows the equals sign is the environment variable to fill. After the
        // bare -- comes the command. QProcess uses no shell, so $PW and $UTENTE reach the inner sh
        // unexpanded and are resolved from the environment tessel gives it.
        const QStringList argomenti{
            QStringLiteral("esegui"),
            QStringLiteral("--voce"),
            QStringLiteral("sito/db=PW"),
            QStringLiteral("--voce"),
            QStringLiteral("sito/db:username=UTENTE"),
            QStringLiteral("--motivo"),
            QStringLiteral("prova"),
            QStringLiteral("--sessione"),
            QStringLiteral("e"),
            QStringLiteral("--"),
            QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral("test \"$PW\" = segreto && test \"$UTENTE\" = app && echo fatto")};
        auto p = t->avvia(argomenti);
        const Json m = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        EXPECT_EQ(t->protocollo.apri(m["busta"])["campi"], Json::array({"password", "username"}))
            << "one request for both fields of the item";
        const Json valori{{"password", "segreto"}, {"username", "app"}};
        co_await t->http.post(QStringLiteral("/v1/risposte"), t->risposta(m, t->kAnna, true, valori));
        const Uscita u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        // The echo runs if both tests before it succeed, so this one word proves that both
        // variables held the right values, without printing them.
        EXPECT_EQ(u.out, QStringLiteral("fatto\n"));
        EXPECT_FALSE(u.err.contains(QStringLiteral("segreto")));
    }(this));
}

// The device's outcome for a write request. The envelope's type is the request's with a suffix, so
// store is answered by store-result and amend by amend-result. In these requests voce is an object
// and its name is taken from it, whereas in a richiesta it is the name itself. The collection and
// the vault id are fixed sample values.
Json esitoScrittura(const Protocollo& protocollo, const Firmatario& da, const QString& tipo,
                    const Json& messaggio, const QString& esito)
{
    const Json r = protocollo.apri(messaggio["busta"]);
    const Json dati{{"richiesta", r["id"]},         {"esito", u8(esito)},  {"voce", r["voce"]["nome"]},
                    {"raccolta", "Progetto sito"},  {"id_vault", "v-123"}, {"nota", nullptr},
                    {"creata", protocollo.adesso()}};
    return Json{{"busta", protocollo.busta(tipo + QStringLiteral("-result"), dati, da)}};
}

TEST_F(Tessel, SalvaSigillaSoloPerChiPuòApprovare)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        richiedi(co_await t->carlo.collegati(t->postino.indirizzoWs()), "carlo non entra");
        QTemporaryDir cartella;
        QFile segreto(QDir(cartella.path()).filePath(QStringLiteral("token")));
        segreto.open(QIODevice::WriteOnly);
        // Eight bytes are written but seven are expected further down: tessel drops the newline at
        // the end of the file, so that tok-123 is what gets sealed and counted.
        segreto.write("tok-123\n");
        segreto.close();

        struct Caso
        {
            QString voce;
            QStringList sigillatiPer;
        };
        // The recipients depend on the item: three keys for sito/api, Carlo's among them, and just
        // Anna's two for posta/api, even though Carlo is connected in both cases. One key too many
        // would let a device open a value it has no part in.
        const Caso casi[] = {
            {QStringLiteral("sito/api"), {t->kAnna.pub(), t->kAnna2.pub(), t->kCarlo.pub()}},
            {QStringLiteral("posta/api"), {t->kAnna.pub(), t->kAnna2.pub()}},
        };
        for (const Caso& c : casi) {
            const QStringList argomenti{
                QStringLiteral("salva"),      c.voce,
                QStringLiteral("--raccolta"), QStringLiteral("Progetto sito"),
                QStringLiteral("--campo"),    QStringLiteral("token=") + segreto.fileName(),
                QStringLiteral("--motivo"),   QStringLiteral("nuovo token")};
            auto p = t->avvia(argomenti);
            const Json m = co_await t->anna.prossimo(QStringLiteral("store"));
            const Json dati = t->protocollo.apri(m["busta"], QStringLiteral("store"));
            QStringList chiavi;
            for (const auto& [pub, sigillo] : dati["sigilli"].items())
                chiavi.append(qs(pub));
            // Both lists are sorted because the order of the keys in the JSON object says nothing;
            // what counts is that the two sets are equal.
            std::sort(chiavi.begin(), chiavi.end());
            QStringList attese = c.sigillatiPer;
            std::sort(attese.begin(), attese.end());
            EXPECT_EQ(chiavi, attese) << c.voce.toStdString();
            EXPECT_EQ(dati["voce"]["campi"], Json::parse(R"([{"nome":"token","byte":7}])"));
            // Opens the copy sealed for Anna's key, to see that a recipient really gets the value
            // and not merely an entry under its name.
            const Json valori = t->protocollo.dissigillaPerDispositivo(
                testoDi(dati["sigilli"][u8(t->kAnna.pub())]), t->kAnna);
            EXPECT_EQ(valori["campi"]["token"], "tok-123");
            EXPECT_FALSE(m["busta"].dump().find("tok-123") != std::string::npos)
                << "the value travels sealed only";
            // The outcome of a write goes to a path that holds the request's id, unlike answers to
            // chiedi, which are posted to one common path.
            co_await t->http.post(QStringLiteral("/v1/store/") + testoDi(dati["id"]) +
                                      QStringLiteral("/risposta"),
                                  esitoScrittura(t->protocollo, t->kAnna, QStringLiteral("store"), m,
                                                 QStringLiteral("salvata")));
            const Uscita u = co_await Tessel::fine(p.get());
            EXPECT_EQ(u.codice, 0) << u.err.toStdString();
            EXPECT_TRUE(u.out.startsWith(QStringLiteral("salvata «"))) << u.out.toStdString();
        }
    }(this));
}

TEST_F(Tessel, ModificaRifiutataEPropostaApprovata)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        QTemporaryDir cartella;
        QFile nuova(QDir(cartella.path()).filePath(QStringLiteral("pw")));
        nuova.open(QIODevice::WriteOnly);
        // No newline here, so the length the request declares is 5, the bytes of the word itself.
        nuova.write("nuova");
        nuova.close();
        const QStringList modifica{QStringLiteral("modifica"),   QStringLiteral("sito/db"),
                                   QStringLiteral("--id-vault"), QStringLiteral("abcdefgh12"),
                                   QStringLiteral("--password"), nuova.fileName(),
                                   QStringLiteral("--motivo"),   QStringLiteral("rotazione")};
        auto p = t->avvia(modifica);
        const Json m = co_await t->anna.prossimo(QStringLiteral("amend"));
        const Json dati = t->protocollo.apri(m["busta"], QStringLiteral("amend"));
        EXPECT_EQ(dati["voce"]["password_byte"], 5);
        // Signed with kAnna2 and not with the kAnna of the other tests: the outcome is accepted
        // from that key as well.
        co_await t->http.post(QStringLiteral("/v1/amend/") + testoDi(dati["id"]) +
                                  QStringLiteral("/risposta"),
                              esitoScrittura(t->protocollo, t->kAnna2, QStringLiteral("amend"), m,
                                             QStringLiteral("rifiutata")));
        Uscita u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 2) << u.err.toStdString();

        QFile azioni(QDir(cartella.path()).filePath(QStringLiteral("azioni.json")));
        azioni.open(QIODevice::WriteOnly);
        azioni.write(R"([{"tipo": "ambito+", "dati": {"nome": "blog"}}])");
        azioni.close();
        const QStringList proponi{QStringLiteral("proponi"), azioni.fileName(), QStringLiteral("--motivo"),
                                  QStringLiteral("il blog")};
        p = t->avvia(proponi);
        const Json proposta = co_await t->anna.prossimo(QStringLiteral("proposta"));
        const Json esito{{"proposta", t->protocollo.apri(proposta["busta"])["id"]},
                         {"esito", "approvata"},
                         {"nota", "raccolta da creare"},
                         {"creato", t->protocollo.adesso()}};
        // The envelope is posted as it is, not wrapped in an object under busta as the other
        // answers are. Its data also name the request under proposta and the time under creato.
        co_await t->http.post(QStringLiteral("/v1/proposte/esito"),
                              t->protocollo.busta(QStringLiteral("proposta-esito"), esito, t->kAnna));
        u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        // The approval's note is shown to the person or agent who proposed, between the same
        // quotation marks as a refusal's.
        EXPECT_EQ(u.out, QStringLiteral("proposta approvata: «raccolta da creare»\n"));
    }(this));
}

// An agent bounds its wait, does something else, and takes the wait up again.
TEST_F(Tessel, UnAttesaLimitataSiRiprende)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        QStringList conAttesa = chiedi(QStringLiteral("sito/db"), QStringLiteral("r"));
        // Bounds this run's own wait, not the life of the request: the request must still be open
        // when the answer is posted below.
        conAttesa << QStringLiteral("--attendi") << QStringLiteral("1");
        auto p = t->avvia(conAttesa);
        const Json m = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        const QString id = testoDi(t->protocollo.apri(m["busta"])["id"]);
        // Awaited before the answer is posted. The other order could let this first run take the
        // value, and there would be no wait left to resume.
        Uscita u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 3) << u.err.toStdString();
        EXPECT_TRUE(u.err.contains(QStringLiteral("tessel attendi ") + id)) << u.err.toStdString();
        EXPECT_TRUE(u.out.isEmpty());

        const Json valori{{"password", "dopo"}};
        co_await t->http.post(QStringLiteral("/v1/risposte"), t->risposta(m, t->kAnna, true, valori));
        QStringList riprendi;
        // The id is enough: neither the item nor the session is given again, so tessel has to find
        // the key that opens the answer from what it kept of the first run.
        riprendi << QStringLiteral("attendi") << id;
        p = t->avvia(riprendi);
        u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("dopo\n"));

        p = t->avvia(riprendi);
        u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 1) << "a wait that ended is not taken up twice";
    }(this));
}

// esegui's code is its command's; tessel's own outcomes keep out of their way.
TEST_F(Tessel, EseguiRendeIlCodiceDelComando)
{
    attendi([](Tessel* t) -> QCoro::Task<> {
        co_await t->abbina();
        // Despite its name this is the session's name, as passed to --sessione. The public key is
        // obtained below with sessionePub().
        const QString pubSessione = QStringLiteral("c");
        // A permission and its deposit answer every run without a person.
        auto p = t->avvia(chiedi(QStringLiteral("sito/db"), pubSessione));
        const Json m = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        const Json valori{{"password", "s3greta"}};
        co_await t->http.post(QStringLiteral("/v1/risposte"),
                              t->risposta(m, t->kAnna, true, valori, QStringLiteral("sessione-sempre")));
        richiedi((co_await Tessel::fine(p.get())).codice == 0, "prima richiesta non data");
        co_await t->permessoEDeposito(QStringLiteral("permesso-esegui"), QStringLiteral("sito/db"),
                                      QStringLiteral("sessione-sempre"), t->sessionePub(m), std::nullopt,
                                      valori);
        t->anna.scollega();

        struct Caso
        {
            const char* nome;
            QStringList comando;
            int codice;
        };
        // Built one by one: GCC 12 cannot take this table as an initializer in a coroutine.
        std::vector<Caso> casi;
        // The same number that chiedi uses for a refusal: with esegui it has to come through as
        // the command's own.
        casi.push_back({"a command that exits 2",
                        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 2")},
                        2});
        // In the inner shell $$ is its own process id, so it ends itself with signal 15, and the
        // expected code is 128 + 15 = 143.
        casi.push_back({"a command killed by SIGTERM",
                        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("kill -TERM $$")},
                        128 + 15});
        // 127 is what a shell gives for a command it cannot find, and tessel is expected to follow
        // that convention.
        casi.push_back({"a command that does not exist", {QStringLiteral("/nessun/comando/qui")}, 127});
        for (const Caso& c : casi) {
            // Through a shell, which reports a signal as 128+N, as an agent's shell would.
            const QStringList argomenti{QStringLiteral("-c"),
                                        QStringLiteral("\"$@\"; echo \"codice=$?\""),
                                        QStringLiteral("sh"),
                                        QStringLiteral(SERRAPASSO_TESSEL),
                                        QStringLiteral("esegui"),
                                        QStringLiteral("--voce"),
                                        QStringLiteral("sito/db=PW"),
                                        QStringLiteral("--motivo"),
                                        QStringLiteral("prova"),
                                        QStringLiteral("--sessione"),
                                        pubSessione,
                                        QStringLiteral("--")};
            QProcess sh;
            sh.setProcessEnvironment(t->ambiente());
            // The word sh after the script becomes $0, and everything from the tessel path on
            // becomes "$@", so the script runs tessel esegui with its options, then --, then the
            // case's command.
            sh.start(QStringLiteral("sh"), argomenti + c.comando);
            const Uscita u = co_await Tessel::fine(&sh);
            // The code is read from the printed line because the shell's exit code is that of its
            // last command, the echo. The text is searched and not compared whole, since the
            // command may print something of its own.
            EXPECT_TRUE(u.out.contains(QStringLiteral("codice=%1").arg(c.codice)))
                << c.nome << ": " << u.out.toStdString() << u.err.toStdString();
        }
    }(this));
}

// The same fixture with a short life for requests, handed to the base class as an argument, so
// that an unanswered request runs out within the time fine() waits.
class TesselScadenze : public Tessel
{
public:
    TesselScadenze()
        : Tessel({QStringLiteral("--durata-richieste"), QStringLiteral("2")})
    {}
};

TEST_F(TesselScadenze, NessunaRispostaÈUnaScadenza)
{
    attendi([](TesselScadenze* t) -> QCoro::Task<> {
        co_await t->abbina();
        auto p = t->avvia(chiedi(QStringLiteral("sito/db"), QStringLiteral("s")));
        // Anna's device is connected but never answers, and no --attendi is given, so the
        // request's own expiry is what ends the command. It gives the same code 3 as a wait that
        // was cut short.
        const Uscita u = co_await Tessel::fine(p.get());
        EXPECT_EQ(u.codice, 3) << u.err.toStdString();
    }(this));
}

// A relay that lies: it serves the true ledger but hands over a deposit signed
// by a colleague's device for an item outside her projects.
class PostinoBugiardo : public ServerHttp
{
public:
    PostinoBugiardo(QList<Json> registro, Json deposito)
        : m_registro(std::move(registro))
        , m_deposito(std::move(deposito))
    {}

protected:
    RispostaHttp rispondi(const QHttpServerRequest& richiesta) override
    {
        const QString percorso = richiesta.url().path();
        if (percorso == QLatin1String("/v1/registro")) {
            // The number of entries the client already has. Since seq starts from 1, skipping that
            // many gives the next ones: with five entries and da=2 the reply holds those with seq
            // 3, 4 and 5. A missing da converts to 0 and returns them all.
            const qsizetype da = QUrlQuery(richiesta.url()).queryItemValue(QStringLiteral("da")).toLongLong();
            Json voci = Json::array();
            for (const Json& v : m_registro.mid(da))
                voci.push_back(v);
            // Everything left is sent in one reply, so altre tells the client not to ask for
            // another page.
            return RispostaHttp::json(Json{{"voci", voci}, {"altre", false}});
        }
        // Any request from a host is answered at once with the prepared deposit, whatever was
        // asked. The sender named in da is the key in the deposit's own envelope, so the two
        // agree.
        if (percorso == QLatin1String("/v1/host/richieste")) {
            return RispostaHttp::json(Json{{"tipo", "richiesta"},
                                           {"stato", "deposito"},
                                           {"busta", m_deposito},
                                           {"da", m_deposito["chiave"]}});
        }
        return RispostaHttp::json(Json{{"errore", "no"}}, 404);
    }

private:
    // Entries already in the form the ledger route returns, with seq and busta; this class adds
    // nothing to them.
    QList<Json> m_registro;
    Json m_deposito;
};

TEST(TesselDifese, UnaRispostaDaChiNonPuòApprovareÈScartata)
{
    attendi([]() -> QCoro::Task<> {
        const Protocollo protocollo;
        Registro registro(protocollo, protocollo.adesso());
        const Firmatario anna = chiave(1), carlo = chiave(3), host = chiave(40);
        const QString email = QStringLiteral("carlo@esempio.it");
        const QStringList progetti{QStringLiteral("sito")};
        // The order follows what each entry refers to: the genesis first, the scope before the
        // person who is given it, the person before the device registered to that address. Carlo
        // is a colleague for sito and nothing else.
        QList<Json> voci{registro.genesi(anna), registro.ambito(anna, QStringLiteral("sito")),
                         registro.persona(anna, email, QStringLiteral("collega"), progetti),
                         registro.dispositivo(anna, carlo.pub(), email), registro.host(anna, host.pub())};
        // Wraps each envelope with its position, counted from 1, which the ledger route above
        // relies on.
        for (qsizetype i = 0; i < voci.size(); ++i)
            voci[i] = Json{{"seq", i + 1}, {"busta", voci[i]}};

        // tessel's own files: paired with this relay, its key in the fallback file.
        QTemporaryDir casa;
        QDir(casa.path()).mkpath(QStringLiteral("segreti"));
        QFile seme(QDir(casa.path()).filePath(QStringLiteral("segreti/host")));
        seme.open(QIODevice::WriteOnly);
        seme.write(host.seme());
        seme.close();
        // The session's key pair is made from the same 32 bytes that are written to the file
        // below, so the test can seal to a key that tessel will load. The end of the file's name,
        // s, is the session name passed to chiedi.
        const CoppiaBusta sessione = CoppiaBusta::daSeme(QByteArray(32, 'q'));
        QFile semeSessione(QDir(casa.path()).filePath(QStringLiteral("segreti/sessione-s")));
        semeSessione.open(QIODevice::WriteOnly);
        semeSessione.write(QByteArray(32, 'q'));
        semeSessione.close();

        // The forged deposit is consistent in everything else: permission and item match inside
        // and outside the seal, and the session can open it. What is left to refuse it on is the
        // signer, carlo, who has no part in posta.
        const Json valori{{"permesso", "p"}, {"voce", "posta/smtp"}, {"campi", {{"password", "rubata"}}}};
        const Json deposito =
            protocollo.busta(QStringLiteral("deposito"),
                             Json{{"permesso", "p"},
                                  {"voce", "posta/smtp"},
                                  {"busta_pub", u8(sessione.pub())},
                                  {"sigillo", u8(protocollo.sigilla(valori, sessione.pub()))},
                                  {"revisione_voce", "r"},
                                  {"creato", protocollo.adesso()}},
                             carlo);
        PostinoBugiardo bugiardo(voci, deposito);
        // Port 0 lets the system pick a free one. The relay has to listen before the configuration
        // is written, because the chosen port goes into it.
        const quint16 porta = bugiardo.listen(QHostAddress::LocalHost, 0);
        QFile configurazione(QDir(casa.path()).filePath(QStringLiteral("tessel.json")));
        configurazione.open(QIODevice::WriteOnly);
        // What pairing would have left behind: the relay's address and the genesis key, here
        // Anna's, who signed the ledger's first entry.
        configurazione.write(QByteArray::fromStdString(Json{
            {"postino", "http://127.0.0.1:" + std::to_string(porta)},
            {"genesi", u8(anna.pub())}}.dump()));
        configurazione.close();

        QProcess p;
        QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
        a.insert(QStringLiteral("TESSEL_HOME"), casa.path());
        p.setProcessEnvironment(a);
        p.start(QStringLiteral(SERRAPASSO_TESSEL), chiedi(QStringLiteral("posta/smtp"), QStringLiteral("s")));
        // The lying relay lives in this same thread, so the wait must leave the event loop
        // running; a blocking one would keep tessel's requests from being answered.
        const Uscita u = co_await Tessel::fine(&p);
        EXPECT_EQ(u.codice, 1);
        // Exit code 1 alone could come from many errors; this text shows that the refusal was
        // about who signed.
        EXPECT_TRUE(u.err.contains(QStringLiteral("non può approvare"))) << u.err.toStdString();
        EXPECT_TRUE(u.out.isEmpty()) << "nothing of the forged values is printed";
    }());
}

TEST(TesselSenzaGruppo, DiceComeAbbinarsi)
{
    // An empty home is the whole setup: without a tessel.json there is no group to ask.
    QTemporaryDir casa;
    QProcess p;
    QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
    a.insert(QStringLiteral("TESSEL_HOME"), casa.path());
    p.setProcessEnvironment(a);
    p.start(QStringLiteral(SERRAPASSO_TESSEL), {QStringLiteral("chiedi"), QStringLiteral("x/y"),
                                                QStringLiteral("--motivo"), QStringLiteral("m")});
    // A blocking wait will do here, since no server runs in the test, and outside a coroutine
    // ASSERT_TRUE can stop it before the exit code of an unfinished process is read.
    ASSERT_TRUE(p.waitForFinished(30'000));
    EXPECT_EQ(p.exitCode(), 1);
    // The message has to name the command that gets the user out of this state, not just report
    // the failure.
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("tessel abbina")));
}

} // namespace
