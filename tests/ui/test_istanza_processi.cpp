// One serrapasso per user, with real processes: each test gives the program
// its own data folder, runs it offscreen and reads what its window did from
// the log category serrapasso.finestra.

#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace serrapasso::prova;

namespace {

// Starts the real program as child processes and checks that, of those sharing one data folder, a
// single one stays and the rest hand over to it. The fixture owns the temporary folder and the
// processes: avvia launches into that folder, and titolare asks the kernel which pid holds the
// lock. Tests wait for the expected holder before acting on it, because a started process need not
// have taken the lock yet. What a window did is known only from the process's standard error.
class IstanzaProcessi : public ::testing::Test
{
public:
    QTemporaryDir casa;
    std::vector<std::unique_ptr<QProcess>> processi;

    // The body runs before the members go, so the children are stopped before casa, declared first
    // and destroyed last, deletes the folder they were using.
    ~IstanzaProcessi() override
    {
        for (auto& p : processi)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10'000);
            }
    }

    // Must agree with the XDG_DATA_HOME set in avvia: the program adds its own name below that
    // folder.
    QString cartella() const { return casa.filePath(QStringLiteral("dati/serrapasso")); }
    QString segnale() const { return QDir(cartella()).filePath(QStringLiteral("mostra.richiesta")); }

    // The pointer returned is borrowed: processi owns the process until the fixture ends. A failed
    // start is recorded as a test failure, but the pointer still comes back.
    QProcess* avvia(const QStringList& argomenti = {})
    {
        auto p = std::make_unique<QProcess>();
        // Starts from the caller's environment, so variables such as the session bus address stay,
        // and replaces just what would reach the user's own data, settings or screen.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), casa.filePath(QStringLiteral("dati")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), casa.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // aspettaNelRegistro looks for an info message of this category, so the level is switched
        // on here.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("serrapasso.finestra.info=true"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(SERRAPASSO_APP), argomenti);
        EXPECT_TRUE(p->waitForStarted(10'000));
        processi.push_back(std::move(p));
        return processi.back().get();
    }

    // The pid holding the instance lock, from the kernel's table; 0 for none.
    qint64 titolare() const
    {
        struct stat info
        {};
        const QByteArray blocco =
            QFile::encodeName(QDir(cartella()).filePath(QStringLiteral("istanza.blocco")));
        // No lock file yet counts as no holder, which lets aspettaTitolare begin polling before
        // the program has created its folder.
        if (::stat(blocco.constData(), &info) != 0)
            return 0;
        QFile tabella(QStringLiteral("/proc/locks"));
        if (!tabella.open(QIODevice::ReadOnly))
            return 0;
        // The kernel writes the file as major:minor:inode. The leading colon keeps inode 123 from
        // matching a line that ends in 9123.
        const QByteArray suo = ':' + QByteArray::number(static_cast<qulonglong>(info.st_ino));
        for (const QByteArray& riga : tabella.readAll().split('\n')) {
            const QList<QByteArray> campi = riga.simplified().split(' ');
            // A line such as "1: FLOCK ADVISORY WRITE 4321 08:02:77 0 EOF" has the type at 1, the
            // pid at 4 and the file at 5. A process still waiting has "->" at 1, so it is not
            // taken for the holder.
            if (campi.size() >= 6 && campi.at(1) == "FLOCK" && campi.at(5).endsWith(suo))
                return campi.at(4).toLongLong();
        }
        return 0;
    }

    void aspettaTitolare(qint64 pid)
    {
        // 300 turns of 50 ms give about 15 seconds.
        for (int i = 0; i < 300 && titolare() != pid; ++i)
            QTest::qWait(50);
        ASSERT_EQ(titolare(), pid);
    }

    static bool aspettaNelRegistro(QProcess* p, const QByteArray& riga, int ms)
    {
        // Text is gathered across reads because a message can arrive in pieces. Reading consumes
        // it, so a later call does not see what an earlier one took.
        QByteArray letto;
        for (int i = 0; i < ms / 50; ++i) {
            p->waitForReadyRead(50);
            letto += p->readAllStandardError();
            if (letto.contains(riga))
                return true;
        }
        return false;
    }
};

TEST_F(IstanzaProcessi, DueInsiemeNeLascianoUno)
{
    QProcess* a = avvia({QStringLiteral("--nascosta")});
    QProcess* b = avvia({QStringLiteral("--nascosta")});
    QProcess* finito = nullptr;
    // Either process may win the race, so the loop takes whichever stops first, for up to about 30
    // seconds.
    for (int i = 0; i < 600 && !finito; ++i) {
        QTest::qWait(50);
        if (a->state() == QProcess::NotRunning)
            finito = a;
        else if (b->state() == QProcess::NotRunning)
            finito = b;
    }
    ASSERT_NE(finito, nullptr) << "both still running";
    EXPECT_EQ(finito->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(finito->exitCode(), 0);
    QProcess* resta = finito == a ? b : a;
    aspettaTitolare(resta->processId());
    EXPECT_EQ(resta->state(), QProcess::Running);
}

TEST_F(IstanzaProcessi, LaSecondaMostraLaFinestraDellaPrima)
{
    QProcess* prima = avvia({QStringLiteral("--nascosta")});
    aspettaTitolare(prima->processId());
    // Started without --nascosta: this is what makes it ask the first one for its window.
    QProcess* seconda = avvia();
    ASSERT_TRUE(seconda->waitForFinished(30'000));
    EXPECT_EQ(seconda->exitCode(), 0);
    EXPECT_TRUE(aspettaNelRegistro(prima, "finestra mostrata", 10'000));
    // The log line and the removal of the file are seen from outside in no fixed order, so the
    // file gets up to five more seconds to go.
    for (int i = 0; i < 100 && QFile::exists(segnale()); ++i)
        QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(segnale()));
}

TEST_F(IstanzaProcessi, UnSegnaleVecchioNonMostraNiente)
{
    QDir().mkpath(cartella());
    QFile vecchio(segnale());
    ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
    // The signal file holds a time in milliseconds since the epoch as decimal text; 3'600'000 puts
    // it one hour back.
    vecchio.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch() - 3'600'000));
    vecchio.close();
    QProcess* p = avvia({QStringLiteral("--nascosta")});
    aspettaTitolare(p->processId());
    EXPECT_FALSE(QFile::exists(segnale()));
    // Absence can only be watched for a while: 20 reads of up to 50 ms.
    EXPECT_FALSE(aspettaNelRegistro(p, "finestra mostrata", 1'000));
}

TEST_F(IstanzaProcessi, UnTitolareUccisoLasciaIlPostoAlProssimo)
{
    QProcess* a = avvia({QStringLiteral("--nascosta")});
    aspettaTitolare(a->processId());
    ::kill(static_cast<pid_t>(a->processId()), SIGKILL);
    // SIGKILL leaves the program no chance to clean up. The kernel drops the lock as the process
    // dies, so its end is awaited before the next one starts.
    ASSERT_TRUE(a->waitForFinished(10'000));
    QProcess* b = avvia({QStringLiteral("--nascosta")});
    aspettaTitolare(b->processId());
    EXPECT_EQ(b->state(), QProcess::Running);
}

TEST(Versione, UnaSolaCostante)
{
    QProcess p;
    p.start(QStringLiteral(SERRAPASSO_APP), {QStringLiteral("--version")});
    ASSERT_TRUE(p.waitForFinished(10'000));
    // Compared whole, newline included, so anything else on standard output fails too.
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray("serrapasso 0.7.1\n"));
}

} // namespace
