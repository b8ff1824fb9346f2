/*
 * Brings up a throwaway PostgreSQL for the tests: it picks the newest usable installation, gives a
 * temporary folder to an unprivileged account, builds a cluster there with initdb and starts the
 * server on a loopback port. The constructor does this in blocking steps and throws
 * std::runtime_error when one fails, so an object that exists has seen its server report ready.
 * Relays share the one server of the program and are kept apart by the random instance names made
 * here.
 */
#include "postgres_di_prova.h"

#include "server_in_ascolto.h"

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <QDir>
#include <QRandomGenerator>
#include <QTcpServer>
#include <stdexcept>
#include <sys/prctl.h>
#include <unistd.h>

namespace serrapasso::prova {

namespace {

QString binari()
{
    // Debian keeps the server's programs under the major version, newest last.
    const QStringList versioni =
        QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Walks the names backwards, so with 15 and 17 present 17 is tried first. A folder lacking
    // either program is passed over, and an empty result means no usable server.
    for (auto it = versioni.crbegin(); it != versioni.crend(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/") + *it + QStringLiteral("/bin");
        if (QFile::exists(bin + QStringLiteral("/postgres")) &&
            QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

// Who runs the server: ourselves, or as root an unprivileged user.
struct Utente
{
    uid_t uid = 0;
    gid_t gid = 0;
};

Utente utenteDelServer()
{
    // Without root there is no right to switch accounts, so our own ids are kept and later chown
    // and modifier steps change nothing.
    if (::geteuid() != 0)
        return {::geteuid(), ::getegid()};
    for (const char* nome : {"postgres", "nobody"})
        if (const passwd* p = ::getpwnam(nome))
            return {p->pw_uid, p->pw_gid};
    throw std::runtime_error("nessun utente senza privilegi per PostgreSQL");
}

void comeUtente(QProcess& processo, Utente utente)
{
    // Must be set before start(): it runs in the child between fork and exec, leaving the test
    // process's ids alone. Groups go first and the uid last, since after setuid the child may no
    // longer change its groups; a failure exits with 126 rather than running the program as root.
    processo.setChildProcessModifier([utente] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(utente.gid) != 0 || ::setuid(utente.uid) != 0))
            ::_exit(126);
        // After the change of user, which would clear it: the server dies with the tests.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
}

} // namespace

bool PostgresDiProva::richiesto()
{
    return qEnvironmentVariable("SERRAPASSO_PROVA_ARCHIVIO") == QLatin1String("postgresql");
}

bool PostgresDiProva::disponibile()
{
    return !binari().isEmpty();
}

PostgresDiProva& PostgresDiProva::delProgramma()
{
    // If the constructor throws, the static stays uninitialised and the next call tries again.
    static PostgresDiProva server;
    return server;
}

PostgresDiProva::PostgresDiProva()
{
    const QString bin = binari();
    if (bin.isEmpty())
        throw std::runtime_error("PostgreSQL non installato (scripts/installa)");
    const Utente utente = utenteDelServer();
    // QTemporaryDir opens the folder to its creator alone; the server's account must own it to
    // create the cluster and its socket inside.
    if (::chown(QFile::encodeName(m_cartella.path()).constData(), utente.uid, utente.gid) != 0)
        throw std::runtime_error("cartella di PostgreSQL non assegnabile");
    const QString dati = m_cartella.filePath(QStringLiteral("dati"));

    QProcess initdb;
    comeUtente(initdb, utente);
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    initdb.start(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), dati, QStringLiteral("-U"), QStringLiteral("postino"),
                  QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--no-sync")});
    if (!initdb.waitForFinished(60'000) || initdb.exitCode() != 0)
        throw std::runtime_error("initdb non riuscito: " + initdb.readAll().toStdString());

    m_porta = portaLibera();
    comeUtente(m_server, utente);
    // PostgreSQL logs to stderr, so the channels are merged for the loop below to find the ready
    // message.
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // Durability is not what these tests measure.
    m_server.start(bin + QStringLiteral("/postgres"),
                   {QStringLiteral("-D"), dati, QStringLiteral("-p"), QString::number(m_porta),
                    QStringLiteral("-k"), m_cartella.path(), QStringLiteral("-c"),
                    QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
                    QStringLiteral("fsync=off"), QStringLiteral("-c"),
                    QStringLiteral("max_connections=200")});
    QByteArray uscita;
    // Blocking waits on a child process, not a nested event loop.
    while (!uscita.contains("ready to accept connections")) {
        // The 30 seconds limit each silence, not the whole start; a server that exits early ends
        // the wait too.
        if (!m_server.waitForReadyRead(30'000))
            throw std::runtime_error("PostgreSQL non è partito: " + uscita.toStdString());
        uscita += m_server.readAll();
    }
    // From now on its log goes nowhere: nobody reads it and the pipe must not fill.
    m_server.setReadChannel(QProcess::StandardOutput);
    QObject::connect(&m_server, &QProcess::readyRead, [this] { m_server.readAll(); });
}

PostgresDiProva::~PostgresDiProva()
{
    // Also guards the signal below: processId() is 0 for a stopped process, and kill(0, ...) would
    // reach the tests' whole process group.
    if (m_server.state() == QProcess::NotRunning)
        return;
    // SIGINT is PostgreSQL's fast shutdown.
    ::kill(static_cast<pid_t>(m_server.processId()), SIGINT);
    if (!m_server.waitForFinished(20'000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QString PostgresDiProva::indirizzo() const
{
    return QStringLiteral("postgresql://postino@127.0.0.1:%1/postgres").arg(m_porta);
}

QString istanzaNuova()
{
    // Base 36 turns 64 bits into at most 13 characters, so the name has at most 19, well under
    // PostgreSQL's 63-byte limit for identifiers.
    return QStringLiteral("prova_") + QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace serrapasso::prova
