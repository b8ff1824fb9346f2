// A relay on PostgreSQL runs a statement again when its connection dropped.
// The first run may have landed before the drop: every decision must then
// read as taken once, by this process, with no history row written twice.

#include "postgres_di_prova.h"
#include "postino/abbinamenti.h"
#include "postino/archivio_postino.h"
#include "postino/buste_in_attesa.h"
#include "postino/depositi.h"
#include "postino/storico.h"
#include "supporto/accesso_banca_dati.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Cuts the database connection between a statement's commit and its answer, then checks that the
// caller still reads the outcome of the first run. Each write under test goes through conTaglio,
// which arms the cut, runs the write and compares server process ids to show that a new connection
// took over. The tests work on an archive made afresh in SetUp, and are skipped when PostgreSQL is
// not there.
class Riesecuzione : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PostgresDiProva::disponibile())
            GTEST_SKIP() << "PostgreSQL non installato";
        archivio =
            std::make_unique<ArchivioPostino>(PostgresDiProva::delProgramma().indirizzo(), istanzaNuova());
    }

    qint64 processoDelServer()
    {
        return archivio->riga(QStringLiteral("SELECT pg_backend_pid() AS pid"))
            ->value(QStringLiteral("pid"))
            .toLongLong();
    }

    // The next statement commits, then its server process is ended before the answer is read.
    void tagliaDopoIlProssimo()
    {
        // Read before the cut is armed: this query is a statement too, and asked afterwards it
        // would be the one cut, in place of the write under test.
        const qint64 pid = processoDelServer();
        AccessoProve<BancaDati>::dopoIlProssimo(*archivio, [pid] {
            // A separate connection ends the server process. The 10000 makes PostgreSQL wait up to
            // ten seconds for that process to be gone, so the new run cannot overlap the old one.
            BancaDati amministratore(PostgresDiProva::delProgramma().indirizzo(), QStringLiteral("taglio"));
            amministratore.riga(QStringLiteral("SELECT pg_terminate_backend(?, 10000) AS fatto"), {pid});
            // Stands for the lost answer: the statement has committed, yet its caller gets an
            // error instead of a result.
            throw std::runtime_error("connessione caduta");
        });
    }

    // Runs `scrittura` with the connection cut after its statement, and checks it ran again on a new one.
    template <typename F> auto conTaglio(F scrittura)
    {
        const qint64 prima = processoDelServer();
        tagliaDopoIlProssimo();
        auto esito = scrittura();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return esito.
        EXPECT_NE(processoDelServer(), prima) << "the statement did not run again on a new connection";
        return esito;
    }

    std::unique_ptr<ArchivioPostino> archivio;
};

TEST_F(Riesecuzione, OgniDecisioneValeUnaVolta)
{
    Pendenti pendenti(*archivio, Protocollo());
    Pendente p;
    p.id = QStringLiteral("richiesta-tagliata");
    p.tipo = QStringLiteral("richiesta");
    p.host = QStringLiteral("host");
    p.busta = Json{{"tipo", "richiesta"}, {"dati", "…"}};
    p.creato = 1000;
    p.scade = 4'000'000'000;
    Pendente* aggiunto = conTaglio([&] { return pendenti.aggiungi(p); });
    // Fatal, since the steps below dereference aggiunto.
    ASSERT_NE(aggiunto, nullptr) << "a stored request read as someone else's";

    const Json esito{{"tipo", "risposta"}, {"da", "dispositivo"}};
    EXPECT_TRUE(conTaglio([&] { return pendenti.chiudi(*aggiunto, esito, QStringLiteral("d"), 2000, 0); }))
        << "a stored answer read as a lost race (409)";
    // The control case: a different responder at 2001 must lose, so the success above cannot come
    // from accepting every close.
    EXPECT_FALSE(pendenti.chiudi(*aggiunto, esito, QStringLiteral("altro"), 2001, 0))
        << "a second answer, with no drop, still loses";

    Depositi depositi(*archivio);
    const Json deposito{{"tipo", "deposito"}, {"dati", "sigillato"}};
    EXPECT_EQ(conTaglio([&] { return depositi.metti(QStringLiteral("permesso"), deposito, 1000, 0); }),
              Depositi::Esito::Messo)
        << "a stored deposit read as refused";

    Abbinamenti abbinamenti(*archivio);
    Abbinamento a;
    a.id = QStringLiteral("abbinamento-tagliato");
    a.tipo = QStringLiteral("dispositivo");
    a.pub = QStringLiteral("chiave");
    a.nome = QStringLiteral("portatile");
    a.codice = QStringLiteral("123456");
    a.creato = 1000;
    a.scade = 4'000'000'000;
    EXPECT_NE(conTaglio([&] { return abbinamenti.aggiungi(a); }), nullptr)
        << "a stored pairing read as another's, its devices never told";
}

TEST_F(Riesecuzione, LoStoricoNonScriveDueVolte)
{
    QList<qint64> recapitati;
    Storico storico(*archivio, 1000,
                    [&](qint64 n, const QStringList&, const Json&) { recapitati.append(n); });
    // The lambda returns true because conTaglio keeps the result in a variable, which cannot be
    // void.
    conTaglio([&] {
        storico.registra(1000, QStringLiteral("richiesta"), Json{{"voce", "sito/db"}}, {QStringLiteral("d")});
        return true;
    });
    const auto righe = archivio->righe(QStringLiteral("SELECT n FROM storico"));
    ASSERT_EQ(righe.size(), 1);
    // Comparing whole lists checks two things at once: one delivery was made, and it carried the
    // stored number.
    EXPECT_EQ(recapitati, QList<qint64>{righe[0].value(QStringLiteral("n")).toLongLong()})
        << "the row other processes are told about is the one stored";
}

} // namespace
