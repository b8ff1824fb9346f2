/*
 * Unpacks a release archive beside the installed folder, checks that its program reports the
 * expected version, and leaves the exchange of the two folders to a detached shell script.
 * installa drives the sequence: _scompatta lists and extracts the archive, the new program is run,
 * the installed folder is probed for writing, and copioneScambio supplies the script. An error up
 * to the script's start is rethrown after the prepared folders are removed.
 * buttaVersionePrecedente serves a later start, when the folder set aside is no longer needed.
 */
#include "installazione_linux.h"

#include "core/aggiornamenti/manifest.h"
#include "programma_esterno.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace serrapasso {

namespace {

// A value inside single quotes for sh: a quote in it closes, escapes and reopens.
QString citato(const QString& valore)
{
    // The inner quotes are replaced before the outer ones are added, or the outer ones would be
    // escaped too: l'app becomes 'l'\''app'.
    QString v = valore;
    v.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + v + u'\'';
}

bool installazione(const QString& cartella)
{
    // isFile follows links, so a marker that is a link to a regular file has to be refused
    // separately.
    const QFileInfo m(QDir(cartella).filePath(QLatin1String(InstallazioneLinux::marcatore)));
    return m.isFile() && !m.isSymLink();
}

} // namespace

// cleanPath drops a trailing slash, which the suffixes rely on: "/opt/serrapasso/" must give the
// sibling "/opt/serrapasso.nuova", not "/opt/serrapasso/.nuova" inside the folder.
InstallazioneLinux::InstallazioneLinux(QString cartella, QString blocco, std::function<void()> esci)
    : m_cartella(QDir::cleanPath(std::move(cartella)))
    , m_blocco(std::move(blocco))
    , m_esci(std::move(esci))
{}

// The slash in the prefix test matters: "/usr/lib/serrapasso" is refused, while
// "/usrlocal/serrapasso" goes on to the other checks.
bool InstallazioneLinux::puoInstallare() const
{
    // A package's files belong to the package manager.
    if (m_cartella == QLatin1String("/usr") || m_cartella.startsWith(QLatin1String("/usr/")))
        return false;
    // The parent must be writable as well, because creating P.nuova and renaming P both change the
    // parent's entries.
    return installazione(m_cartella) && QFileInfo(m_cartella).isWritable() &&
           QFileInfo(QFileInfo(m_cartella).absolutePath()).isWritable();
}

// Lists the archive twice before extracting: the verbose listing gives each entry's type, the
// plain one its name without any columns to parse. Entry i of one is paired with entry i of the
// other.
QCoro::Task<> InstallazioneLinux::_scompatta(QString file, QString nuova)
{
    const QString tar = QStandardPaths::findExecutable(QStringLiteral("tar"));
    if (tar.isEmpty())
        throw ErroreAggiornamento(QStringLiteral("non riesco a scompattare l'aggiornamento: manca tar"));
    // Looked at before a byte is written: one folder "serrapasso", plain files
    // and folders only, no absolute name, no "..".
    // Arguments named before each wait: GCC 12 cannot keep a braced list in a coroutine's frame.
    QStringList argomenti{QStringLiteral("-tvzf"), file};
    const UscitaProgramma elenco = co_await eseguiProgramma(tar, argomenti, attesaProgrammi);
    argomenti = {QStringLiteral("-tzf"), file};
    const UscitaProgramma nomi = co_await eseguiProgramma(tar, argomenti, attesaProgrammi);
    if (!elenco.finito || elenco.codice != 0 || !nomi.finito || nomi.codice != 0)
        throw ErroreAggiornamento(QStringLiteral("non riesco a scompattare l'aggiornamento: ") +
                                  breve(elenco.codice != 0 ? elenco : nomi));
    const QStringList righe = QString::fromUtf8(elenco.out).split(u'\n', Qt::SkipEmptyParts);
    const QStringList voci = QString::fromUtf8(nomi.out).split(u'\n', Qt::SkipEmptyParts);
    // The pairing by index holds only when both listings have the same length. An archive with no
    // entries is refused here too.
    if (righe.size() != voci.size() || voci.isEmpty())
        throw ErroreAggiornamento(
            QStringLiteral("l'archivio dell'aggiornamento non è leggibile: non lo installo"));
    for (int i = 0; i < voci.size(); ++i) {
        const QString& nome = voci.at(i);
        // The first letter of the mode column is the type: "drwxr-xr-x" gives 'd', a plain file
        // '-', a symbolic link 'l'. Empty lines were dropped by the split, so at(0) has a
        // character to read.
        const QChar tipo = righe.at(i).at(0);
        const bool dentro =
            nome == QLatin1String("serrapasso/") || nome.startsWith(QLatin1String("serrapasso/"));
        // Whole path components are compared with "..": "serrapasso/../x" has the right prefix but
        // is refused, while "serrapasso/a..b" is accepted.
        if (nome.startsWith(u'/') || nome.split(u'/').contains(QStringLiteral("..")) || !dentro ||
            (tipo != u'-' && tipo != u'd'))
            throw ErroreAggiornamento(
                QStringLiteral("l'archivio dell'aggiornamento ha un nome o un collegamento "
                               "non ammesso (") +
                nome.left(100) + QStringLiteral("): non lo installo"));
    }
    // Stripping one component turns "serrapasso/serrapasso" into "serrapasso" directly under
    // `nuova`, the layout P has. Without --no-same-owner, an extraction run as root would restore
    // the owners recorded in the archive.
    argomenti = {QStringLiteral("-xzf"),
                 file,
                 QStringLiteral("-C"),
                 nuova,
                 QStringLiteral("--strip-components=1"),
                 QStringLiteral("--no-same-owner")};
    const UscitaProgramma fuori = co_await eseguiProgramma(tar, argomenti, attesaProgrammi);
    if (!fuori.finito || fuori.codice != 0)
        throw ErroreAggiornamento(QStringLiteral("non riesco a scompattare l'aggiornamento: ") +
                                  breve(fuori));
}

// The caller sees either a normal return with the exit scheduled or an exception. The 300 ms timer
// lets this coroutine return before m_esci runs.
QCoro::Task<> InstallazioneLinux::installa(QString file, QString versione)
{
    const QString nuova = m_cartella + QStringLiteral(".nuova");
    // Leftovers of an interrupted attempt would otherwise mix with the new release's files.
    QDir(nuova).removeRecursively();
    if (!QDir().mkpath(nuova))
        throw ErroreAggiornamento(QStringLiteral("non posso scrivere in ") +
                                  QFileInfo(m_cartella).absolutePath() +
                                  QStringLiteral(": scarica e sostituisci a mano"));
    // Declared outside the try so that the catch block can tell whether the script's folder was
    // already named.
    QString copione;
    try {
        co_await _scompatta(file, nuova);
        const QFileInfo programma(QDir(nuova).filePath(QStringLiteral("serrapasso")));
        if (!programma.isFile() || programma.isSymLink() || !programma.isExecutable())
            throw ErroreAggiornamento(QStringLiteral("nell'archivio non c'è serrapasso: non lo installo"));
        // The file passed its signed hash; its program must also be the release it claims.
        // Named before the wait: GCC 12 destroys a temporary inside co_await twice.
        const QString percorso = programma.filePath();
        const QStringList chiedi{QStringLiteral("--version")};
        const UscitaProgramma v = co_await eseguiProgramma(percorso, chiedi, attesaProgrammi);
        // trimmed removes the line end, so for `versione` "1.4.0" the output "serrapasso 1.4.0\n"
        // matches; any further text in it does not.
        if (!v.finito || v.codice != 0 ||
            QString::fromUtf8(v.out).trimmed() != QStringLiteral("serrapasso ") + versione)
            throw ErroreAggiornamento(QStringLiteral("il programma scaricato non è la versione ") + versione +
                                      QStringLiteral(": non lo installo"));
        // P and its parent written before anything moves.
        QFile prova(QDir(m_cartella).filePath(QStringLiteral(".prova-aggiornamento")));
        // Creating a real file tests more than the permission bits do. The probe is closed and
        // then removed, so it does not travel with P into P.prima.
        const bool scritto = prova.open(QIODevice::WriteOnly) && prova.write("x") == 1;
        prova.close();
        if (!scritto || !prova.remove() || !QFileInfo(QFileInfo(m_cartella).absolutePath()).isWritable())
            throw ErroreAggiornamento(QStringLiteral("non posso scrivere in ") + m_cartella +
                                      QStringLiteral(": scarica e sostituisci a mano"));
        // The script lives in a folder of its own (0700), which it removes at its end.
        QTemporaryDir privata(QDir::temp().filePath(QStringLiteral("serrapasso-aggiorna-XXXXXX")));
        // The object is destroyed at the end of the try block, when the shell may not have read
        // the script yet; automatic removal would take the file away from it.
        privata.setAutoRemove(false);
        copione = privata.filePath(QStringLiteral("aggiorna.sh"));
        QFile f(copione);
        // flush brings a buffered write error to light here, while the update can still be given
        // up.
        if (!privata.isValid() || !f.open(QIODevice::WriteOnly) ||
            f.write(copioneScambio(m_cartella, m_blocco).toUtf8()) < 0 || !f.flush())
            throw ErroreAggiornamento(QStringLiteral("non riesco a preparare lo scambio delle versioni"));
        f.close();
        // The script is an argument of /bin/sh, so it needs no execute permission. Being detached,
        // it outlives this process.
        if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {copione}, privata.path()))
            throw ErroreAggiornamento(QStringLiteral("non riesco ad avviare lo scambio delle versioni"));
    } catch (...) {
        QDir(nuova).removeRecursively();
        // Empty when the failure came before the script's path was set, and then there is no
        // script folder to remove.
        if (!copione.isEmpty())
            QDir(QFileInfo(copione).absolutePath()).removeRecursively();
        throw;
    }
    // The script waits for the lock this process holds: ending is the last step.
    if (m_esci)
        QTimer::singleShot(300, m_esci);
}

// The script waits, sets P aside, puts N in its place and starts P. If the first move fails, P is
// still there and is started again; if the second fails, B goes back to P first. Both of those
// paths exit with 1.
QString InstallazioneLinux::copioneScambio(const QString& cartella, const QString& blocco)
{
    const QString p = citato(cartella);
    const QString n = citato(cartella + QStringLiteral(".nuova"));
    const QString b = citato(cartella + QStringLiteral(".prima"));
    // flock runs only "true", so the lock is free again before the new version starts and wants
    // it. B is removed first because mv would put P inside an existing folder. The shell has
    // already read the function fine when it deletes the script's own folder. The four-value arg
    // replaces in a single pass, so a path containing "%2" stays as it is.
    return QStringLiteral("#!/bin/sh\n"
                          "# Swaps the installation of Serrapasso once the running one has ended.\n"
                          "P=%1\nN=%2\nB=%3\nBLOCCO=%4\n"
                          "QUI=$(dirname \"$0\")\n"
                          "avvia() { setsid \"$1/serrapasso\" </dev/null >/dev/null 2>&1 & }\n"
                          "fine() { rm -rf \"$QUI\"; exit \"$1\"; }\n"
                          "# The running instance holds this lock until it ends.\n"
                          "flock \"$BLOCCO\" true\n"
                          "rm -rf \"$B\"\n"
                          "if ! mv \"$P\" \"$B\"; then avvia \"$P\"; fine 1; fi\n"
                          "if ! mv \"$N\" \"$P\"; then mv \"$B\" \"$P\"; avvia \"$P\"; fine 1; fi\n"
                          "avvia \"$P\"\n"
                          "fine 0\n")
        .arg(p, n, b, citato(blocco));
}

// P is checked as well as P.prima: if a swap stopped halfway and P is missing, P.prima may be the
// only copy left and must stay.
void InstallazioneLinux::buttaVersionePrecedente(const QString& cartella)
{
    const QString p = QDir::cleanPath(cartella);
    const QString prima = p + QStringLiteral(".prima");
    // Only our own folders: a folder without the marker is never deleted.
    if (!installazione(p) || !QFileInfo(prima).isDir() || QFileInfo(prima).isSymLink() ||
        !installazione(prima))
        return;
    QDir(prima).removeRecursively(); // what fails now is tried again at the next start
}

} // namespace serrapasso
