#pragma once

#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace serrapasso::prova {

// A loopback port nobody listens on right now.
quint16 portaLibera();

// Starts one of our server programs and waits (blocking on the child, not in a
// nested loop) for its line "… in ascolto su http(s)://IP:PORT"; the address,
// or std::runtime_error with what it printed. Its stderr goes to ours unless
// the caller reads it (`leggeErrori`: its own channel, and the caller passes it on).
QString avviaServer(QProcess& processo, const QString& programma, const QStringList& argomenti,
                    bool leggeErrori = false);

// A server program of ours (postino, vault-prova) as a process on loopback,
// on a free port, ended with the object (SIGTERM, then SIGKILL).
class ServerInAscolto
{
public:
    ServerInAscolto(QString programma, QStringList argomenti);
    ~ServerInAscolto();

    const QString& indirizzo() const { return m_indirizzo; }
    QUrl url() const { return QUrl(m_indirizzo); }

private:
    QProcess m_processo;
    QString m_indirizzo;
};

} // namespace serrapasso::prova
