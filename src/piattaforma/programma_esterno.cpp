/*
 * Runs an external program without blocking the event loop and collects its exit code and output.
 * A program that is absent, does not start or runs too long gives a result without `finito` set
 * here, not an exception.
 */
#include "programma_esterno.h"

#include <QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace serrapasso {

QCoro::Task<UscitaProgramma> eseguiProgramma(QString programma, QStringList argomenti,
                                             std::chrono::milliseconds attesa)
{
    UscitaProgramma u;
    // Not there at all: QProcess would only say so once the start's wait ran out.
    if (QStandardPaths::findExecutable(programma).isEmpty() && !QFileInfo(programma).isExecutable())
        co_return u;
    QProcess processo;
    processo.setProgram(programma);
    processo.setArguments(argomenti);
    auto p = qCoro(processo);
    if (!co_await p.start(QIODevice::ReadOnly, std::chrono::seconds(10)))
        co_return u;
    if (!co_await p.waitForFinished(attesa)) {
        // The second wait lets the killed process end before `processo` is destroyed.
        processo.kill();
        co_await p.waitForFinished(std::chrono::seconds(5));
        co_return u;
    }
    // A crash also counts as not finished, since the exit code means something only after a normal
    // exit.
    u.finito = processo.exitStatus() == QProcess::NormalExit;
    u.codice = processo.exitCode();
    u.out = processo.readAllStandardOutput();
    u.err = processo.readAllStandardError();
    co_return u;
}

QString breve(const UscitaProgramma& uscita)
{
    QString t = QString::fromUtf8(uscita.err).trimmed();
    if (t.isEmpty())
        t = QString::fromUtf8(uscita.out).trimmed();
    // A text of 250 characters becomes its first 200 plus the ellipsis.
    return t.size() > 200 ? t.left(200) + QStringLiteral("…") : t;
}

} // namespace serrapasso
