/*
 * Drives a relay process through start, stop, crash and restart while its identity stays the same.
 * The constructor sorts the caller's arguments into data folder, store options and the rest, and
 * each start joins them again with the port learned the first time. That is why a restarted relay
 * finds its old data at its old address. When long polls are followed, stderr is collected in a
 * buffer that attesaTenuta searches and consumes.
 */
#include "postino_di_prova.h"

#include "postgres_di_prova.h"
#include "server_in_ascolto.h"

#include <cstdio>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QUrl>
#include <stdexcept>

namespace serrapasso::prova {

PostinoDiProva::PostinoDiProva(QStringList argomenti, QString programma, bool seguiAttese)
    : m_argomenti(std::move(argomenti))
    , m_programma(programma.isEmpty() ? QStringLiteral(SERRAPASSO_POSTINO) : std::move(programma))
    , m_dati(m_cartella.path())
    , m_seguiAttese(seguiAttese)
{
    // Taken out of the list because avvia() and fissaGenesi() pass the folder themselves. A
    // `--dati` without a value after it stays where it is.
    if (const qsizetype i = m_argomenti.indexOf(QLatin1String("--dati"));
        i >= 0 && i + 1 < m_argomenti.size()) {
        m_dati = m_argomenti[i + 1];
        m_argomenti.remove(i, 2);
    }
    if (m_seguiAttese) {
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("QT_LOGGING_RULES"),
                        QStringLiteral("serrapasso.postino.attese.debug=true"));
        m_processo.setProcessEnvironment(ambiente);
        // Connected before avvia(), so lines written during startup are collected as well.
        QObject::connect(&m_processo, &QProcess::readyReadStandardError, &m_processo, [this] {
            const QByteArray letti = m_processo.readAllStandardError();
            m_log += letti;
            std::fwrite(letti.constData(), 1, static_cast<size_t>(letti.size()), stderr);
        });
    }
    // Kept apart from the other arguments so that fissaGenesi() and a second relay can name the
    // same store without inheriting the rest.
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
    avvia();
}

PostinoDiProva::~PostinoDiProva()
{
    ferma();
}

void PostinoDiProva::avvia()
{
    // The first start picks a free port; restarts keep it, as a real relay keeps its address.
    QStringList argomenti{QStringLiteral("--dati"), m_dati, QStringLiteral("--porta"),
                          QString::number(m_porta)};
    m_indirizzo = avviaServer(m_processo, m_programma, argomenti + m_archivio + m_argomenti, m_seguiAttese);
    // Zero on the first start asks for any free port; from then on the value read back here is
    // requested again.
    m_porta = static_cast<quint16>(QUrl(m_indirizzo).port());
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
    // Blocks until the command ends. QProcess::execute gives -2 if it cannot start and -1 if it
    // crashes. The `--` keeps a key beginning with a dash from being read as an option.
    return QProcess::execute(m_programma,
                             QStringList{QStringLiteral("--dati"), m_dati} + m_archivio +
                                 QStringList{QStringLiteral("--"), QStringLiteral("fissa-genesi"), chiave});
}

QCoro::Task<std::optional<int>> PostinoDiProva::uscita(std::chrono::milliseconds entro)
{
    // Woken by the process's own finished signal, or by the deadline.
    if (m_processo.state() != QProcess::NotRunning)
        co_await qCoro(m_processo).waitForFinished(entro);
    // Still running after the deadline and killed by a signal both give no value, so a returned
    // code means a normal exit.
    if (m_processo.state() != QProcess::NotRunning || m_processo.exitStatus() != QProcess::NormalExit)
        co_return std::nullopt;
    co_return m_processo.exitCode();
}

QCoro::Task<> PostinoDiProva::attesaTenuta(QString id, std::chrono::milliseconds entro)
{
    // Each line once: a later wait for the same id looks for a later line.
    const QByteArray riga = "attesa tenuta: " + id.toUtf8() + '\n';
    const auto fine = std::chrono::steady_clock::now() + entro;
    for (;;) {
        if (const qsizetype i = m_log.indexOf(riga); i >= 0) {
            // Whatever precedes the line goes too, so waits must follow the order of the log:
            // after waiting for the second id, an earlier line of the first is gone.
            m_log.remove(0, i + riga.size());
            co_return;
        }
        if (std::chrono::steady_clock::now() > fine)
            throw std::runtime_error("il postino non tiene l'attesa di " + id.toStdString());
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
}

QString PostinoDiProva::indirizzoWs() const
{
    return QString(m_indirizzo).replace(0, 4, QStringLiteral("ws")) + QStringLiteral("/v1/dispositivi/ws");
}

} // namespace serrapasso::prova
