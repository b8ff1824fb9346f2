/*
 * Prepares the folder and the file that a download is written to. preparaCartella comes first,
 * because apriDestinazione expects the folder to exist and looks only at the file. On Unix both
 * inspect the path with lstat, which describes a link instead of its target; elsewhere they rely
 * on Qt's own checks.
 */
#include "cartella_scaricamenti.h"

#include "manifest.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace serrapasso {

namespace {

ErroreAggiornamento nonSicura(const QString& cartella)
{
    return ErroreAggiornamento(QStringLiteral("la cartella degli aggiornamenti non è sicura: ") + cartella);
}

} // namespace

QString cartellaScaricamenti()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("serrapasso/aggiornamenti"));
}

void preparaCartella(const QString& cartella)
{
    // Only the parents are made here, so that on Unix the folder itself is born with mode 0700
    // from mkdir below.
    QDir().mkpath(QFileInfo(cartella).absolutePath());
#ifdef Q_OS_UNIX
    const QByteArray nome = QFile::encodeName(cartella);
    // EEXIST is accepted because the folder normally remains from an earlier download; the lstat
    // below decides whether it will do.
    if (::mkdir(nome.constData(), 0700) != 0 && errno != EEXIST)
        throw ErroreAggiornamento(QStringLiteral("non riesco a creare la cartella degli aggiornamenti: ") +
                                  cartella);
    // Looked at without following a link: what is there must be our own folder.
    struct stat info
    {};
    if (::lstat(nome.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw nonSicura(cartella);
    // The mask picks the group and other bits: 0755 leaves 0055 and is tightened to 0700, while
    // 0700 leaves 0 and is not touched.
    if ((info.st_mode & 0077) != 0 && ::chmod(nome.constData(), 0700) != 0)
        throw nonSicura(cartella);
#else
    if (!QDir().mkpath(cartella) || QFileInfo(cartella).isSymLink())
        throw nonSicura(cartella);
#endif
}

std::unique_ptr<QFile> apriDestinazione(const QString& percorso)
{
    auto file = std::make_unique<QFile>(percorso);
#ifdef Q_OS_UNIX
    const QByteArray nome = QFile::encodeName(percorso);
    struct stat info
    {};
    // A failing lstat usually means that the name is free; any other trouble with the path shows
    // up at open.
    if (::lstat(nome.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw ErroreAggiornamento(
                QStringLiteral(
                    "al posto del file da scaricare c'è altro (un collegamento?): non lo seguo: ") +
                percorso);
        // The old file has to go first, because O_EXCL makes open fail on a name that exists.
        if (::unlink(nome.constData()) != 0)
            throw ErroreAggiornamento(QStringLiteral("non riesco a togliere il file vecchio: ") + percorso);
    }
    // Created here and now, never through a link put there meanwhile.
    const int fd = ::open(nome.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Once this open succeeds, the QFile owns the descriptor and closes it; if it fails, the
    // descriptor is closed here.
    if (fd < 0 || !file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        throw ErroreAggiornamento(QStringLiteral("non riesco a creare il file da scaricare: ") + percorso);
    }
#else
    // NewOnly refuses a file that appeared after the removal, as O_EXCL does on Unix.
    if (QFileInfo(percorso).isSymLink() || (QFile::exists(percorso) && !QFile::remove(percorso)) ||
        !file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ErroreAggiornamento(QStringLiteral("non riesco a creare il file da scaricare: ") + percorso);
#endif
    return file;
}

} // namespace serrapasso
