// A self-contained Linux install replacing itself: archives it refuses (the
// program in a subfolder, another version, a link, a name outside its
// folder), a folder it cannot write, and the swap, which waits while the
// instance lock is held, then moves the folders and starts the new version.

#include "core/aggiornamenti/manifest.h"
#include "piattaforma/installazione_linux.h"
#include "piattaforma/installazione_windows.h"
#include "supporto/attendi.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/file.h>
#include <unistd.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// A stand-in for the program: it answers --version, and otherwise notes that
// it started (with its arguments) beside its folder.
QByteArray programma(const char* versione)
{
    return QByteArray("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'serrapasso ") + versione +
           "'; exit 0; fi\necho \"avviata " + versione + " $*\" >> \"$(dirname \"$0\")/../avvii.txt\"\n";
}

void scrivi(const QString& percorso, const QByteArray& dati, bool eseguibile = false)
{
    QDir().mkpath(QFileInfo(percorso).absolutePath());
    QFile f(percorso);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(dati);
    f.close();
    if (eseguibile)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

QByteArray leggi(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Spins the loop until the condition holds, for up to 30 s: a deadline for a
// hang, not a pace (the swap is a shell script, slow on a loaded machine).
bool finche(const std::function<bool()>& condizione)
{
    const QDeadlineTimer scadenza(std::chrono::seconds(30));
    while (!condizione() && !scadenza.hasExpired())
        attendi([]() -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(20)); }());
    return condizione();
}

// Whether a process waits on this lock file: the swap script's `flock` on it.
bool attendeIlBlocco(const QString& blocco)
{
    const QByteArray cercato = QFile::encodeName(blocco);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QList<QByteArray> argomenti =
            leggi(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline")).split('\0');
        if (argomenti.value(0).endsWith("flock") && argomenti.contains(cercato))
            return true;
    }
    return false;
}

// An installation P of version 1.0.0 with its marker, and the lock file.
class Installazione : public ::testing::Test
{
public:
    QTemporaryDir casa;
    QString p = QDir(casa.path()).filePath(QStringLiteral("serrapasso"));
    QString blocco = QDir(casa.path()).filePath(QStringLiteral("istanza.blocco"));
    int uscite = 0;

    void SetUp() override
    {
        scrivi(QDir(p).filePath(QStringLiteral("serrapasso")), programma("1.0.0"), true);
        scrivi(QDir(p).filePath(QLatin1String(InstallazioneLinux::marcatore)), "");
    }

    // A release archive of the tree `fai` builds under <tmp>/serrapasso (or
    // another top folder); extra arguments go to tar.
    QString archivio(const std::function<void(const QString&)>& fai,
                     const QString& cima = QStringLiteral("serrapasso"))
    {
        const QString radice = QDir(casa.path()).filePath(QStringLiteral("albero"));
        QDir(radice).removeRecursively();
        QDir().mkpath(QDir(radice).filePath(cima));
        fai(QDir(radice).filePath(cima));
        const QString file = QDir(casa.path()).filePath(QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz"));
        QFile::remove(file);
        QProcess tar;
        tar.start(QStringLiteral("tar"), {QStringLiteral("-czf"), file, QStringLiteral("-C"), radice, cima});
        tar.waitForFinished();
        EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
        return file;
    }

    static void rilascio(const QString& cartella, const char* versione = "9.0.0")
    {
        scrivi(QDir(cartella).filePath(QStringLiteral("serrapasso")), programma(versione), true);
        scrivi(QDir(cartella).filePath(QLatin1String(InstallazioneLinux::marcatore)), "");
    }

    QString prova(InstallazioneLinux& i, const QString& file)
    {
        try {
            attendi(i.installa(file, QStringLiteral("9.0.0")));
        } catch (const ErroreAggiornamento& e) {
            return e.messaggio();
        }
        return QString();
    }
};

TEST_F(Installazione, ArchiviRifiutati)
{
    struct Caso
    {
        const char* nome;
        std::function<void(const QString&)> fai;
        QString cima;
        QString errore;
    };
    const std::vector<Caso> casi{
        {"programma in una sottocartella",
         [](const QString& c) { rilascio(QDir(c).filePath(QStringLiteral("bin"))); },
         QStringLiteral("serrapasso"), QStringLiteral("nell'archivio non c'è serrapasso: non lo installo")},
        {"un'altra versione", [](const QString& c) { rilascio(c, "8.9.9"); }, QStringLiteral("serrapasso"),
         QStringLiteral("il programma scaricato non è la versione 9.0.0: non lo installo")},
        {"un collegamento",
         [](const QString& c) {
             rilascio(c);
             QFile::link(QStringLiteral("/etc"), QDir(c).filePath(QStringLiteral("lib")));
         },
         QStringLiteral("serrapasso"),
         QStringLiteral(
             "l'archivio dell'aggiornamento ha un nome o un collegamento non ammesso (serrapasso/lib): "
             "non lo installo")},
        {"un'altra cartella in cima", [](const QString& c) { rilascio(c); }, QStringLiteral("altro"),
         QStringLiteral(
             "l'archivio dell'aggiornamento ha un nome o un collegamento non ammesso (altro/): non lo "
             "installo")},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        InstallazioneLinux installazione(p, blocco, [this] { ++uscite; });
        ASSERT_TRUE(installazione.puoInstallare());
        EXPECT_EQ(prova(installazione, archivio(c.fai, c.cima)), c.errore);
        EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral(".nuova"))) << "the new folder goes";
        EXPECT_EQ(leggi(QDir(p).filePath(QStringLiteral("serrapasso"))), programma("1.0.0")) << "P untouched";
    }
    // Not an archive at all.
    const QString rotto = QDir(casa.path()).filePath(QStringLiteral("rotto.tar.gz"));
    scrivi(rotto, "non un archivio");
    InstallazioneLinux installazione(p, blocco, [this] { ++uscite; });
    EXPECT_TRUE(
        prova(installazione, rotto).startsWith(QStringLiteral("non riesco a scompattare l'aggiornamento: ")));
    EXPECT_EQ(uscite, 0);
}

// P cannot be written (here: its write-test file cannot be made, which holds for root too).
TEST_F(Installazione, CartellaNonScrivibile)
{
    QDir().mkpath(QDir(p).filePath(QStringLiteral(".prova-aggiornamento")));
    InstallazioneLinux installazione(p, blocco, [this] { ++uscite; });
    EXPECT_EQ(prova(installazione, archivio([](const QString& c) { rilascio(c); })),
              QStringLiteral("non posso scrivere in ") + p +
                  QStringLiteral(": scarica e sostituisci a mano"));
    EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral(".nuova")));
}

// Without the marker, or under /usr, the installation is a package's.
TEST_F(Installazione, PacchettoNonSiInstallaDaSe)
{
    EXPECT_FALSE(InstallazioneLinux(QStringLiteral("/usr/bin"), blocco, {}).puoInstallare());
    QFile::remove(QDir(p).filePath(QLatin1String(InstallazioneLinux::marcatore)));
    EXPECT_FALSE(InstallazioneLinux(p, blocco, {}).puoInstallare());
}

// The swap waits while the lock is held, then swaps and starts the new
// version; the next start removes the previous one, and only ours.
TEST_F(Installazione, LoScambioAttendeIlBlocco)
{
    const int fd = ::open(QFile::encodeName(blocco).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    InstallazioneLinux installazione(p, blocco, [this] { ++uscite; });
    EXPECT_EQ(prova(installazione, archivio([](const QString& c) { rilascio(c); })), QString());
    // The swap script started before the exit was asked: once it sits in its
    // wait for the lock, it would have moved the folders by now if it did not wait.
    ASSERT_TRUE(finche([this] { return uscite > 0 && attendeIlBlocco(blocco); }))
        << "uscite " << uscite << ", the script waiting on the lock: " << attendeIlBlocco(blocco);
    EXPECT_EQ(uscite, 1) << "the application is asked to end, once";
    EXPECT_EQ(leggi(QDir(p).filePath(QStringLiteral("serrapasso"))), programma("1.0.0"))
        << "nothing moves while the old one runs";
    EXPECT_TRUE(QFileInfo::exists(p + QStringLiteral(".nuova")));

    ::flock(fd, LOCK_UN);
    ::close(fd);
    const QString avvii = QDir(casa.path()).filePath(QStringLiteral("avvii.txt"));
    EXPECT_TRUE(finche([&avvii] { return leggi(avvii).contains("avviata 9.0.0"); }));
    EXPECT_EQ(leggi(avvii), QByteArray("avviata 9.0.0 \n"));
    EXPECT_EQ(leggi(QDir(p).filePath(QStringLiteral("serrapasso"))), programma("9.0.0"));
    EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral(".nuova")));
    EXPECT_EQ(leggi(p + QStringLiteral(".prima/serrapasso")), programma("1.0.0"));

    // The next start: P.prima goes. A folder without the marker never does.
    const QString estranea = QDir(casa.path()).filePath(QStringLiteral("altro"));
    QDir().mkpath(estranea + QStringLiteral(".prima"));
    InstallazioneLinux::buttaVersionePrecedente(estranea);
    EXPECT_TRUE(QFileInfo::exists(estranea + QStringLiteral(".prima")));
    QFile::remove(p + QStringLiteral(".prima/") + QLatin1String(InstallazioneLinux::marcatore));
    InstallazioneLinux::buttaVersionePrecedente(p);
    EXPECT_TRUE(QFileInfo::exists(p + QStringLiteral(".prima"))) << "not ours without its marker";
    scrivi(p + QStringLiteral(".prima/") + QLatin1String(InstallazioneLinux::marcatore), "");
    InstallazioneLinux::buttaVersionePrecedente(p);
    EXPECT_FALSE(QFileInfo::exists(p + QStringLiteral(".prima")));
}

// Paths with quotes and spaces stay one word each in the script.
TEST(CopioneScambio, ValoriCitati)
{
    const QString s =
        InstallazioneLinux::copioneScambio(QStringLiteral("/opt/l'app $(x)"), QStringLiteral("/b k"));
    EXPECT_TRUE(s.contains(QStringLiteral("P='/opt/l'\\''app $(x)'\n")));
    EXPECT_TRUE(s.contains(QStringLiteral("N='/opt/l'\\''app $(x).nuova'\n")));
    EXPECT_TRUE(s.contains(QStringLiteral("BLOCCO='/b k'\n")));
    EXPECT_TRUE(s.startsWith(QStringLiteral("#!/bin/sh\n")));
}

// The Windows swap script, line for line, and the unpack command with a quote in a path.
TEST(CopioneWindows, LeRigheEIlComando)
{
    const QString s = InstallazioneWindows::copioneScambio(4242, QStringLiteral("C:\\App\\Serrapasso"),
                                                           QStringLiteral("C:\\App\\Serrapasso.nuova"),
                                                           QStringLiteral("C:\\App\\Serrapasso.prima"));
    const QStringList righe{
        QStringLiteral("@echo off"),
        QStringLiteral("setlocal"),
        QStringLiteral(":attendi"),
        QStringLiteral("tasklist /FI \"PID eq 4242\" 2>nul | find \"4242\" >nul"),
        QStringLiteral("if not errorlevel 1 ( ping -n 2 127.0.0.1 >nul & goto attendi )"),
        QStringLiteral("if exist \"C:\\App\\Serrapasso.prima\" rmdir /s /q \"C:\\App\\Serrapasso.prima\""),
        QStringLiteral("move \"C:\\App\\Serrapasso\" \"C:\\App\\Serrapasso.prima\" >nul || goto riparti"),
        QStringLiteral("move \"C:\\App\\Serrapasso.nuova\" \"C:\\App\\Serrapasso\" >nul || goto rimetti"),
        QStringLiteral("start \"\" \"C:\\App\\Serrapasso\\serrapasso.exe\""),
        QStringLiteral("exit /b 0"),
        QStringLiteral(":rimetti"),
        QStringLiteral("move \"C:\\App\\Serrapasso.prima\" \"C:\\App\\Serrapasso\" >nul"),
        QStringLiteral(":riparti"),
        QStringLiteral("start \"\" \"C:\\App\\Serrapasso\\serrapasso.exe\""),
        QStringLiteral("exit /b 1"),
    };
    EXPECT_EQ(s, righe.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    EXPECT_EQ(
        InstallazioneWindows::comandoScompatta(QStringLiteral("C:\\Temp\\l'agg.zip"),
                                               QStringLiteral("C:\\App.nuova")),
        QStringLiteral("Expand-Archive -LiteralPath 'C:\\Temp\\l''agg.zip' -DestinationPath 'C:\\App.nuova' "
                       "-Force"));
}

} // namespace
