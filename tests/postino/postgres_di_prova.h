#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace serrapasso::prova {

// A private PostgreSQL server from Debian's packages: a fresh cluster in a
// temporary folder, on a free loopback port, trusting local connections.
// PostgreSQL refuses to run as root, so as root the cluster belongs to the
// "postgres" user (or "nobody"). Stopped by its PID when this ends, and by
// the kernel if the test process dies first.
class PostgresDiProva
{
public:
    PostgresDiProva();
    ~PostgresDiProva();
    PostgresDiProva(const PostgresDiProva&) = delete;
    PostgresDiProva& operator=(const PostgresDiProva&) = delete;

    // One server for the whole test program, started at first use.
    static PostgresDiProva& delProgramma();
    // Whether this run asks for the relays' tests on PostgreSQL.
    static bool richiesto();
    // Whether the server's programs are installed at all.
    static bool disponibile();

    QString indirizzo() const; // postgresql://postino@127.0.0.1:port/postgres
    qint64 pid() const { return m_server.processId(); }

private:
    QTemporaryDir m_cartella;
    QProcess m_server;
    quint16 m_porta = 0;
};

// A name no other test's relay uses in the shared server: a schema of its own.
QString istanzaNuova();

} // namespace serrapasso::prova
