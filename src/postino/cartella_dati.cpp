/*
 * Makes the data folder and the database file private to the current user, throwing when that
 * cannot be had. The folder comes first, since opening the file does not create its folder.
 */
#include "cartella_dati.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace serrapasso {

void preparaCartellaDati(const QString& cartella)
{
    // An existing folder's rights are left as they are; the checks below judge it, and a new one
    // as well.
    if (!QFileInfo::exists(cartella)) {
        if (!QDir().mkpath(cartella) ||
            !QFile::setPermissions(cartella, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw std::runtime_error("non riesco a creare " + cartella.toStdString());
    }
    struct stat info
    {};
    if (::stat(QFile::encodeName(cartella).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::runtime_error(cartella.toStdString() + " non è una cartella");
    if (info.st_uid != ::geteuid())
        throw std::runtime_error("la cartella dei dati " + cartella.toStdString() +
                                 " è di un altro utente: il postino non la usa");
    // One bit for group or others is enough: 0750 leaves 0050 and is refused, 0700 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error("la cartella dei dati " + cartella.toStdString() +
                                 " è aperta ad altri utenti: il postino non la usa (chmod 700 " +
                                 cartella.toStdString() + ")");
}

void preparaFileDati(const QString& percorso)
{
    QFile file(percorso);
    // ReadWrite creates a missing file and keeps the content of an existing one.
    if (!file.open(QIODevice::ReadWrite) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        throw std::runtime_error("non riesco a preparare " + percorso.toStdString());
    // Journals left by an older run, made before the file was narrowed.
    for (const char* suffisso : {"-wal", "-shm", "-journal"})
        if (QFile::exists(percorso + QLatin1String(suffisso)))
            QFile::setPermissions(percorso + QLatin1String(suffisso), QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace serrapasso
