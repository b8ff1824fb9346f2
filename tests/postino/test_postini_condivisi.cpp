// Two relay processes of one group on one PostgreSQL database give the
// answers one relay gives: each decision taken once, whichever process takes
// it, and what one process commits reaching the sockets and long polls the
// other holds.

#include "gruppo_sul_postino.h"
#include "postgres_di_prova.h"
#include "servizi/banca_dati.h"
#include "supporto/attendi.h"
#include "supporto/richiedi.h"

#include <chrono>
#include <QCoroTimer>
#include <stdexcept>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

QStringList processo(const QString& nome, QStringList archivio = {})
{
    if (archivio.isEmpty())
        archivio = {QStringLiteral("--archivio"), PostgresDiProva::delProgramma().indirizzo(),
                    QStringLiteral("--istanza"), istanzaNuova()};
    return archivio + QStringList{QStringLiteral("--processo"), nome};
}

} // namespace

// `postino` is the first process (through `http`), `secondo` the other (through `http2`).
class DuePostini : public GruppoSulPostino
{
public:
    // Both say when they hold a long poll.
    DuePostini()
        : GruppoSulPostino(processo(QStringLiteral("uno")), true)
        , secondo(processo(QStringLiteral("due"), PostinoDiProva::stessoArchivio(postino)), {}, true)
        , http2(secondo.indirizzo())
    {}

    PostinoDiProva& processoDi(const Http& dove) { return &dove == &http ? postino : secondo; }

    // Each answers its health check again, within a deadline.
    QCoro::Task<> entrambiInSalute()
    {
        for (Http* dove : {&http, &http2}) {
            const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((co_await dove->get(QStringLiteral("/v1/salute"))).stato != 200) {
                if (std::chrono::steady_clock::now() > fine)
                    throw std::runtime_error("un postino non torna in salute");
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
            }
        }
    }

    QCoro::Task<RispostaPostino> esitoSu(Http& dove, const HostDiProva& host, QString id, int attendi = 0)
    {
        const QString percorso = QStringLiteral("/v1/host/richieste/") + id + QStringLiteral("?attendi=") +
                                 QString::number(attendi);
        co_return co_await dove.getFirmato(percorso, host.chiave(), protocollo);
    }

    // Anna's computer waits for request `id` on one process while `chi` approves it through
    // another (or the same): what the wait answers.
    QCoro::Task<RispostaPostino> attesaERisposta(Http& attesaSu, Http& rispostaSu,
                                                 const DispositivoDiProva& chi, QString id)
    {
        auto attesa = esitoSu(attesaSu, hostAnna, id, 30);
        // The wait is held by the relay before the answer comes.
        co_await processoDi(attesaSu).attesaTenuta(id);
        const Json approvata = risposta(chi, id, QStringLiteral("approvata"));
        const RispostaPostino r = co_await rispostaSu.post(QStringLiteral("/v1/risposte"), approvata);
        richiedi(r.stato == 200, "risposta rifiutata");
        // Woken by the answer: at its own deadline it would tell the same state 30 s later.
        const auto dopoLaRisposta = std::chrono::steady_clock::now();
        RispostaPostino svegliata = co_await std::move(attesa);
        EXPECT_LT(std::chrono::steady_clock::now() - dopoLaRisposta, std::chrono::seconds(20))
            << "the wait ran to its own deadline";
        co_return svegliata;
    }

    PostinoDiProva secondo;
    Http http2;
};

TEST_F(DuePostini, DueDispositiviSuDueProcessiRispondonoInsiemeEUnoSoloVince)
{
    attendi([](DuePostini* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QStringList password{QStringLiteral("password")};
        int vinteDaAnna = 0;
        for (int giro = 0; giro < 200; ++giro) {
            const QString id = QStringLiteral("giro-") + QString::number(giro).rightJustified(4, u'0');
            Http& arrivo = giro % 2 ? t->http2 : t->http;
            const Json corpo{{"busta", t->hostAnna.richiesta(id, QStringLiteral("sito/db"), password)}};
            const RispostaPostino r = co_await arrivo.post(QStringLiteral("/v1/host/richieste"), corpo);
            richiedi(r.stato == 200, "richiesta rifiutata");

            // Anna's device on the first process, her other device on the second, at the same moment.
            const Json diAnna = t->risposta(t->anna, id, QStringLiteral("approvata"));
            const Json diAnna2 = t->risposta(t->anna2, id, QStringLiteral("negata"));
            auto prima = t->http.post(QStringLiteral("/v1/risposte"), diAnna);
            auto seconda = t->http2.post(QStringLiteral("/v1/risposte"), diAnna2);
            const RispostaPostino r1 = co_await std::move(prima);
            const RispostaPostino r2 = co_await std::move(seconda);
            const QList<int> stati{r1.stato, r2.stato};
            EXPECT_EQ(stati.count(200), 1) << "giro " << giro << ": " << r1.stato << " " << r2.stato;
            EXPECT_EQ(stati.count(409), 1) << "giro " << giro;

            // Both processes tell the host the same winner.
            const bool vinceAnna = r1.stato == 200;
            vinteDaAnna += vinceAnna;
            for (Http* dove : {&t->http, &t->http2}) {
                const RispostaPostino e = co_await t->esitoSu(*dove, t->hostAnna, id);
                EXPECT_EQ(e.corpo["stato"], "risposta");
                EXPECT_EQ(e.corpo["da"], u8((vinceAnna ? t->kAnna : t->kAnna2).pub())) << "giro " << giro;
            }
            // The winner's retry through the other process is done already; the loser's stays late.
            const RispostaPostino ancora =
                co_await (vinceAnna ? t->http2 : t->http)
                    .post(QStringLiteral("/v1/risposte"), vinceAnna ? diAnna : diAnna2);
            EXPECT_EQ(ancora.stato, 200) << "giro " << giro;
            if (::testing::Test::HasFailure())
                co_return; // one broken round tells enough
        }
        // Each process won some: the race was run for real, both ways.
        EXPECT_GT(vinteDaAnna, 0);
        EXPECT_LT(vinteDaAnna, 200);
    }(this));
}

TEST_F(DuePostini, CiòCheUnProcessoDecideRaggiungeSocketEAtteseDellAltro)
{
    attendi([](DuePostini* t) -> QCoro::Task<> {
        co_await t->fonda();
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra sul primo");
        richiedi(co_await t->carlo.collegati(t->secondo.indirizzoWs()), "carlo non entra sul secondo");

        // A request sent to the second process reaches Anna's socket on the first.
        const QString id = QStringLiteral("attraverso-i-processi");
        const QStringList password{QStringLiteral("password")};
        const Json corpo{{"busta", t->hostAnna.richiesta(id, QStringLiteral("sito/db"), password)}};
        richiedi((co_await t->http2.post(QStringLiteral("/v1/host/richieste"), corpo)).stato == 200,
                 "richiesta rifiutata");
        EXPECT_EQ(t->protocollo.apri((co_await t->anna.prossimo(QStringLiteral("richiesta")))["busta"])["id"],
                  u8(id));
        co_await t->carlo.prossimo(QStringLiteral("richiesta"));

        // The host waits on the first process; Carlo answers on the second.
        const RispostaPostino e = co_await t->attesaERisposta(t->http, t->http2, t->carlo, id);
        EXPECT_EQ(e.corpo["stato"], "risposta") << "the long poll on the first process woke";
        EXPECT_EQ(e.corpo["da"], u8(t->kCarlo.pub()));
        const Json gestita = co_await t->anna.prossimo(QStringLiteral("gestita"));
        EXPECT_EQ(gestita["esito"], "approvata");
        EXPECT_FALSE(co_await t->carlo.arrivato(QStringLiteral("gestita")))
            << "the answering device is not told";

        // A ledger entry posted on the first process reaches Carlo on the second, history included.
        const Firmatario tablet = chiave(31);
        co_await t->pubblica(t->registro.dispositivo(t->kAnna, tablet.pub()));
        const Json voce = co_await t->carlo.prossimo(QStringLiteral("registro"));
        EXPECT_EQ(voce["voci"][0]["busta"]["tipo"], "dispositivo+");
        EXPECT_TRUE(co_await t->carlo.arrivato(QStringLiteral("storico")));
        // And the new device may log in on the second process at once.
        DispositivoDiProva nuovo{tablet, t->protocollo};
        EXPECT_TRUE(co_await nuovo.collegati(t->secondo.indirizzoWs()));

        // One key asking to pair on both processes at once gets one pairing.
        const Json pareggio{{"tipo", "host"}, {"pub", u8(chiave(32).pub())}, {"nome", "portatile"}};
        auto su1 = t->http.post(QStringLiteral("/v1/abbinamenti"), pareggio);
        auto su2 = t->http2.post(QStringLiteral("/v1/abbinamenti"), pareggio);
        const RispostaPostino a1 = co_await std::move(su1);
        const RispostaPostino a2 = co_await std::move(su2);
        richiedi(a1.stato == 200 && a2.stato == 200, "abbinamento rifiutato");
        EXPECT_EQ(a1.corpo["id"], a2.corpo["id"]);
        EXPECT_EQ((co_await t->anna.prossimo(QStringLiteral("abbinamento")))["id"], a1.corpo["id"]);
        EXPECT_FALSE(co_await t->anna.arrivato(QStringLiteral("abbinamento"))) << "told once";
    }(this));
}

TEST_F(DuePostini, UnProcessoUccisoNelMezzoNonPerdeNulla)
{
    attendi([](DuePostini* t) -> QCoro::Task<> {
        co_await t->fonda();
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");
        const QString id = QStringLiteral("prima-del-crollo");
        const QStringList password{QStringLiteral("password")};
        richiedi((co_await t->invia(t->hostAnna.richiesta(id, QStringLiteral("sito/db"), password))).stato ==
                     200,
                 "richiesta rifiutata");
        co_await t->anna.prossimo(QStringLiteral("richiesta"));

        // The host is waiting on the first process when it dies.
        auto attesa = t->esitoSu(t->http, t->hostAnna, id, 30);
        co_await t->postino.attesaTenuta(id);
        t->postino.uccidi();
        const RispostaPostino persa = co_await std::move(attesa);
        EXPECT_NE(persa.stato, 200);

        // Its devices and hosts go to the second one, which has everything.
        DispositivoDiProva annaDiNuovo{t->kAnna, t->protocollo};
        richiedi(co_await annaDiNuovo.collegati(t->secondo.indirizzoWs()), "anna non entra sul secondo");
        const Json ancora = co_await annaDiNuovo.prossimo(QStringLiteral("richiesta"));
        EXPECT_EQ(t->protocollo.apri(ancora["busta"])["id"], u8(id));
        const RispostaPostino e = co_await t->attesaERisposta(t->http2, t->http2, t->anna, id);
        EXPECT_EQ(e.corpo["stato"], "risposta");
        const QList<Json> voci = co_await [](DuePostini* d) -> QCoro::Task<QList<Json>> {
            const RispostaPostino pagina =
                co_await d->http2.getFirmato(QStringLiteral("/v1/registro?da=0"), d->kAnna, d->protocollo);
            QList<Json> tutte;
            for (const Json& v : pagina.corpo["voci"])
                tutte.append(v);
            co_return tutte;
        }(t);
        EXPECT_EQ(voci.size(), 7);
    }(this));
}

TEST_F(DuePostini, UnaRevocaSuUnProcessoFermaIlDepositoSullAltro)
{
    attendi([](DuePostini* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QString voce = QStringLiteral("sito/db");
        const QString sessionePub = t->hostAnna.sessione().pub();
        const Json permesso =
            t->registro.datiPermesso(QStringLiteral("permesso-sessione"), voce, t->kHostAnna.pub(),
                                     QStringLiteral("sessione-sempre"), sessionePub, std::nullopt);
        co_await t->pubblica(t->registro.permesso(t->kAnna, permesso));
        const Json campi{{"password", "s3greta"}};
        const Json deposito =
            t->deposito(QStringLiteral("permesso-sessione"), voce, sessionePub, campi, t->kAnna);
        // Deposited through the second process, served by the first.
        richiedi((co_await t->http2.post(QStringLiteral("/v1/depositi"), deposito)).stato == 200,
                 "deposito rifiutato");
        const QStringList password{QStringLiteral("password")};
        const RispostaPostino servito =
            co_await t->invia(t->hostAnna.richiesta(QStringLiteral("dal-deposito"), voce, password));
        EXPECT_EQ(servito.corpo["stato"], "deposito");

        // Revoked through the first process: the second serves it no more, and a late copy of
        // the deposit finds no permission.
        co_await t->pubblica(t->registro.permessoMeno(t->kAnna, QStringLiteral("permesso-sessione")));
        const Json corpo{{"busta", t->hostAnna.richiesta(QStringLiteral("dopo-la-revoca"), voce, password)}};
        const RispostaPostino dopo = co_await t->http2.post(QStringLiteral("/v1/host/richieste"), corpo);
        EXPECT_EQ(dopo.corpo["stato"], "in-attesa");
        EXPECT_EQ((co_await t->http2.post(QStringLiteral("/v1/depositi"), deposito)).stato, 404);
    }(this));
}

// The database's server restarting cuts every relay's connection: each opens
// a new one at its next statement, with its schema and its LISTEN, and goes on.
TEST_F(DuePostini, DopoUnaConnessioneTagliataSiRiprende)
{
    attendi([](DuePostini* t) -> QCoro::Task<> {
        co_await t->fonda();
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");
        {
            BancaDati amministratore(PostgresDiProva::delProgramma().indirizzo(), QStringLiteral("prova"));
            const auto tagliate = amministratore.righe(
                QStringLiteral("SELECT pg_terminate_backend(pid) AS fatto FROM pg_stat_activity"
                               " WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'"));
            richiedi(tagliate.size() >= 2, "nessuna connessione dei postini da tagliare");
        }
        // Each relay opens a new connection at its next statement: the health checks' own.
        co_await t->entrambiInSalute();

        // Pushes and long polls cross processes again: both listen on their new connections.
        const QString id = QStringLiteral("dopo-il-taglio");
        const QStringList password{QStringLiteral("password")};
        const Json corpo{{"busta", t->hostAnna.richiesta(id, QStringLiteral("sito/db"), password)}};
        richiedi((co_await t->http2.post(QStringLiteral("/v1/host/richieste"), corpo)).stato == 200,
                 "richiesta rifiutata dopo il taglio");
        co_await t->anna.prossimo(QStringLiteral("richiesta"));
        const RispostaPostino e = co_await t->attesaERisposta(t->http2, t->http, t->anna, id);
        EXPECT_EQ(e.corpo["stato"], "risposta");
    }(this));
}
