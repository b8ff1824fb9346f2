#include "postino_di_prova.h"

#include "postgres_di_prova.h"

#include <csignal>
#include <QRegularExpression>
#include <stdexcept>
#include <sys/prctl.h>

namespace serrapasso::prova {

PostinoDiProva::PostinoDiProva(QStringList argomenti)
    : m_argomenti(std::move(argomenti))
{
    for (const char* opzione : {"--archivio", "--istanza"}) {
        const qsizetype i = m_argomenti.indexOf(QLatin1String(opzione));
        if (i >= 0 && i + 1 < m_argomenti.size()) {
            m_archivio << m_argomenti[i] << m_argomenti[i + 1];
            m_argomenti.remove(i, 2);
        }
    }
    if (m_archivio.isEmpty() && PostgresDiProva::richiesto())
        m_archivio = {QStringLiteral("--archivio"), PostgresDiProva::delProgramma().indirizzo(),
                      QStringLiteral("--istanza"), istanzaNuova()};
    m_processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes does not leave its relay running.
    m_processo.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    avvia();
}

PostinoDiProva::~PostinoDiProva()
{
    ferma();
}

void PostinoDiProva::avvia()
{
    // The first start picks a free port; restarts keep it, as a real relay keeps its address.
    QStringList argomenti{QStringLiteral("--dati"), m_cartella.path(), QStringLiteral("--porta"),
                          QString::number(m_porta)};
    m_processo.start(QStringLiteral(SERRAPASSO_POSTINO), argomenti + m_archivio + m_argomenti);
    // Blocking waits on a child process, not a nested event loop.
    QString uscita;
    while (!uscita.contains(u'\n')) {
        if (!m_processo.waitForReadyRead(10'000))
            throw std::runtime_error("il postino non è partito: " + uscita.toStdString());
        uscita += QString::fromUtf8(m_processo.readAllStandardOutput());
    }
    static const QRegularExpression forma(QStringLiteral("in ascolto su (http://[0-9.]+):([0-9]+)"));
    const auto trovato = forma.match(uscita);
    if (!trovato.hasMatch())
        throw std::runtime_error("il postino non dice dove ascolta: " + uscita.toStdString());
    m_porta = trovato.captured(2).toUShort();
    m_indirizzo = trovato.captured(1) + u':' + trovato.captured(2);
}

void PostinoDiProva::ferma()
{
    if (m_processo.state() == QProcess::NotRunning)
        return;
    m_processo.terminate();
    if (!m_processo.waitForFinished(10'000)) {
        m_processo.kill();
        m_processo.waitForFinished();
    }
}

void PostinoDiProva::uccidi()
{
    m_processo.kill();
    m_processo.waitForFinished();
}

int PostinoDiProva::fissaGenesi(const QString& chiave)
{
    return QProcess::execute(QStringLiteral(SERRAPASSO_POSTINO),
                             QStringList{QStringLiteral("--dati"), m_cartella.path()} + m_archivio +
                                 QStringList{QStringLiteral("--"), QStringLiteral("fissa-genesi"), chiave});
}

QString PostinoDiProva::indirizzoWs() const
{
    return QString(m_indirizzo).replace(0, 4, QStringLiteral("ws")) + QStringLiteral("/v1/dispositivi/ws");
}

} // namespace serrapasso::prova
