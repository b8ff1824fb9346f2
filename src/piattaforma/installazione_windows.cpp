/*
 * Unpacks a release ZIP through PowerShell, looks for the program in it, probes the installed
 * folder and starts a cmd script that exchanges the folders once this process is gone. installa
 * runs the steps in that order, taking its command and script texts from comandoScompatta and
 * copioneScambio. The process id links the two sides: it names the script file and is what the
 * script polls for.
 */
#include "installazione_windows.h"

#include "core/aggiornamenti/manifest.h"
#include "programma_esterno.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace serrapasso {

namespace {

// A path inside single quotes for PowerShell: a quote in it is doubled.
QString citatoPowerShell(const QString& valore)
{
    // Doubling comes before the outer quotes are added: C:\L'app becomes 'C:\L''app'. PowerShell
    // expands nothing inside single quotes, so a $ in a path stays literal.
    QString v = valore;
    v.replace(u'\'', QStringLiteral("''"));
    return u'\'' + v + u'\'';
}

} // namespace

// Native separators are needed because cmd's own commands can take a forward slash as the start of
// an option. cleanPath drops a trailing slash, so that adding ".nuova" names a sibling of P.
InstallazioneWindows::InstallazioneWindows(QString cartella, std::function<void()> esci)
    : m_cartella(QDir::toNativeSeparators(QDir::cleanPath(std::move(cartella))))
    , m_esci(std::move(esci))
{}

void InstallazioneWindows::buttaVersionePrecedente(const QString& cartella)
{
    const QString prima = QDir::cleanPath(cartella) + QStringLiteral(".prima");
    if (QFileInfo(prima).isDir() && !QFileInfo(prima).isSymLink())
        QDir(prima).removeRecursively();
}

// -LiteralPath keeps square brackets in the archive's path from being read as wildcards.
QString InstallazioneWindows::comandoScompatta(const QString& archivio, const QString& nuova)
{
    return QStringLiteral("Expand-Archive -LiteralPath ") + citatoPowerShell(archivio) +
           QStringLiteral(" -DestinationPath ") + citatoPowerShell(nuova) + QStringLiteral(" -Force");
}

QString InstallazioneWindows::copioneScambio(qint64 pid, const QString& cartella, const QString& nuova,
                                             const QString& prima)
{
    const QString p = QString::number(pid);
    // tasklist can succeed even when no process matches, so find looks for the id in its output;
    // errorlevel 1 means it is gone. The ping is a pause of about a second between polls. An old
    // `prima` is removed first, since move would put P inside it. A failed second move goes to
    // rimetti, which restores P and falls through to riparti; a failed first move goes straight to
    // riparti, as P never left.
    const QStringList righe{
        QStringLiteral("@echo off"),
        QStringLiteral("setlocal"),
        QStringLiteral(":attendi"),
        QStringLiteral("tasklist /FI \"PID eq ") + p + QStringLiteral("\" 2>nul | find \"") + p +
            QStringLiteral("\" >nul"),
        QStringLiteral("if not errorlevel 1 ( ping -n 2 127.0.0.1 >nul & goto attendi )"),
        QStringLiteral("if exist \"") + prima + QStringLiteral("\" rmdir /s /q \"") + prima + u'"',
        QStringLiteral("move \"") + cartella + QStringLiteral("\" \"") + prima +
            QStringLiteral("\" >nul || goto riparti"),
        QStringLiteral("move \"") + nuova + QStringLiteral("\" \"") + cartella +
            QStringLiteral("\" >nul || goto rimetti"),
        QStringLiteral("start \"\" \"") + cartella + QStringLiteral("\\serrapasso.exe\""),
        QStringLiteral("exit /b 0"),
        QStringLiteral(":rimetti"),
        QStringLiteral("move \"") + prima + QStringLiteral("\" \"") + cartella + QStringLiteral("\" >nul"),
        QStringLiteral(":riparti"),
        QStringLiteral("start \"\" \"") + cartella + QStringLiteral("\\serrapasso.exe\""),
        QStringLiteral("exit /b 1"),
    };
    return righe.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QCoro::Task<> InstallazioneWindows::installa(QString file, QString versione)
{
    Q_UNUSED(versione)
    const QString nuova = m_cartella + QStringLiteral(".nuova");
    const QString prima = m_cartella + QStringLiteral(".prima");
    QDir(nuova).removeRecursively();
    QDir().mkpath(nuova);
    // Returns the exception instead of throwing it, so each call site keeps a visible throw. The
    // captured `nuova` lives in the coroutine's frame and stays valid across the wait.
    const auto fallisce = [&nuova](const QString& messaggio) {
        QDir(nuova).removeRecursively();
        return ErroreAggiornamento(messaggio);
    };
    // -Command comes last because PowerShell takes what follows it as command text.
    // -NonInteractive prevents a prompt that nobody could answer.
    const QStringList argomenti{
        QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
        QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
        QStringLiteral("-Command"),         comandoScompatta(QDir::toNativeSeparators(file), nuova)};
    const QString powershell = QStringLiteral("powershell");
    const UscitaProgramma u = co_await eseguiProgramma(powershell, argomenti, attesaProgrammi);
    if (!u.finito || u.codice != 0)
        throw fallisce(QStringLiteral("non riesco a scompattare l'aggiornamento: ") + breve(u));
    // An archive that wraps its content in a folder fails here, because the program would lie one
    // level too deep.
    if (!QFileInfo(QDir(nuova).filePath(QStringLiteral("serrapasso.exe"))).isFile())
        throw fallisce(QStringLiteral("nell'archivio non c'è serrapasso.exe: non lo installo"));
    // Probed before the script starts: later, this process would no longer be there to show the
    // error.
    QFile prova(QDir(m_cartella).filePath(QStringLiteral(".prova-aggiornamento")));
    const bool scritto = prova.open(QIODevice::WriteOnly) && prova.write("x") == 1;
    prova.close();
    if (!scritto || !prova.remove())
        throw fallisce(QStringLiteral("non posso scrivere in ") + m_cartella +
                       QStringLiteral(": scarica e sostituisci a mano"));
    const qint64 pid = QCoreApplication::applicationPid();
    // The id keeps the scripts of two running processes apart; Truncate below replaces one left by
    // an earlier process with the same id.
    const QString copione = QDir::toNativeSeparators(QDir::tempPath()) +
                            QStringLiteral("\\serrapasso-aggiorna-") + QString::number(pid) +
                            QStringLiteral(".cmd");
    QFile f(copione);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(copioneScambio(pid, m_cartella, nuova, prima).toUtf8()) < 0 || !f.flush())
        throw fallisce(QStringLiteral("non riesco a preparare lo scambio delle versioni"));
    f.close();
    // start can read a first quoted argument as the window title, so a title argument precedes the
    // script's path. The working directory is outside P because Windows refuses to move a folder
    // that is some process's current directory.
    if (!QProcess::startDetached(
            QStringLiteral("cmd"),
            {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("/min"), QString(), copione},
            QDir::tempPath()))
        throw fallisce(QStringLiteral("non riesco ad avviare lo scambio delle versioni"));
    if (m_esci)
        QTimer::singleShot(300, m_esci);
}

} // namespace serrapasso
