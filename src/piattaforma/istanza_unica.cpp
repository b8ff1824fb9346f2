#include "istanza_unica.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace serrapasso {

namespace {

constexpr auto nomeBlocco = "istanza.blocco";
constexpr auto nomeSegnale = "mostra.richiesta";

qint64 adessoMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

IstanzaUnica::IstanzaUnica(QString cartella, QObject* genitore)
    : QObject(genitore)
    , m_cartella(std::move(cartella))
{
    connect(&m_ascolto, &QFileSystemWatcher::directoryChanged, this, &IstanzaUnica::_controllaSegnale);
}

IstanzaUnica::~IstanzaUnica()
{
#ifdef Q_OS_WIN
    if (m_blocco)
        CloseHandle(m_blocco);
#else
    if (m_blocco >= 0)
        ::close(m_blocco);
#endif
}

QString IstanzaUnica::_segnale() const
{
    return QDir(m_cartella).filePath(QLatin1String(nomeSegnale));
}

bool IstanzaUnica::prendi(bool silenzioso)
{
    QDir().mkpath(m_cartella);
    const QString blocco = QDir(m_cartella).filePath(QLatin1String(nomeBlocco));
    m_presaAlle = adessoMs();
#ifdef Q_OS_WIN
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(blocco.utf16()), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED tutto{};
    const bool preso = h != INVALID_HANDLE_VALUE &&
                       LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &tutto);
    if (!preso && h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    if (preso)
        m_blocco = h;
#else
    const QByteArray percorso = QFile::encodeName(blocco);
    const int fd = ::open(percorso.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const bool preso = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!preso && fd >= 0)
        ::close(fd);
    if (preso)
        m_blocco = fd;
#endif
    if (!preso) {
        if (!silenzioso) {
            // Whole or not at all: the running one never reads half a signal.
            QSaveFile segnale(_segnale());
            if (segnale.open(QIODevice::WriteOnly)) {
                segnale.write(QByteArray::number(adessoMs()));
                segnale.commit();
            }
        }
        return false;
    }
    // Watched before the old signal is looked at: a start that lands in
    // between is seen by the watch or by the check below, never lost.
    m_ascolto.addPath(m_cartella);
    _controllaSegnale();
    return true;
}

// A signal written before this process took the lock is stale (a start that
// found an earlier instance which has gone since): deleted without showing.
// One written after it is a later start asking for the window.
void IstanzaUnica::_controllaSegnale()
{
    QFile segnale(_segnale());
    if (!segnale.exists())
        return;
    qint64 scritto = 0;
    if (segnale.open(QIODevice::ReadOnly)) {
        bool ok = false;
        scritto = segnale.read(32).trimmed().toLongLong(&ok);
        if (!ok)
            scritto = 0;
        segnale.close();
    }
    segnale.remove();
    if (scritto >= m_presaAlle)
        Q_EMIT mostraRichiesta();
}

} // namespace serrapasso
