/*
 * Launches server programs and learns where they listen from what they print, so that a test can
 * ask for port 0 and still know the address. avviaServer blocks until the first full line of
 * stdout, then extracts the URL; ServerInAscolto wraps it for a server that lives as long as an
 * object.
 */
#include "server_in_ascolto.h"

#include <csignal>
#include <QRegularExpression>
#include <QTcpServer>
#include <stdexcept>
#include <sys/prctl.h>

namespace serrapasso::prova {

quint16 portaLibera()
{
    QTcpServer prova;
    if (!prova.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("nessuna porta libera");
    return prova.serverPort();
}

QString avviaServer(QProcess& processo, const QString& programma, const QStringList& argomenti,
                    bool leggeErrori)
{
    processo.setProcessChannelMode(leggeErrori ? QProcess::SeparateChannels
                                               : QProcess::ForwardedErrorChannel);
    // A test that crashes does not leave its server running.
    processo.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    processo.start(programma, argomenti);
    QString uscita;
    while (!uscita.contains(u'\n')) {
        // Ten seconds for each wait, not in total; a program that exits before printing a line
        // also ends here.
        if (!processo.waitForReadyRead(10'000))
            throw std::runtime_error(programma.toStdString() + " non è partito: " + uscita.toStdString());
        uscita += QString::fromUtf8(processo.readAllStandardOutput());
    }
    static const QRegularExpression forma(QStringLiteral("in ascolto su (https?://[0-9.]+:[0-9]+)"));
    const auto trovato = forma.match(uscita);
    if (!trovato.hasMatch())
        throw std::runtime_error(programma.toStdString() + " non dice dove ascolta: " + uscita.toStdString());
    return trovato.captured(1);
}

ServerInAscolto::ServerInAscolto(QString programma, QStringList argomenti)
{
    m_indirizzo =
        avviaServer(m_processo, programma, argomenti << QStringLiteral("--porta") << QStringLiteral("0"));
}

ServerInAscolto::~ServerInAscolto()
{
    m_processo.terminate();
    if (!m_processo.waitForFinished(10'000)) {
        m_processo.kill();
        m_processo.waitForFinished();
    }
}

} // namespace serrapasso::prova
