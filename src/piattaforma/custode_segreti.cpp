/*
 * Reads, writes and removes secrets by passing them, with the service name, to a key store that
 * lives in a separately loaded module. Each operation goes through portachiavi(), which checks for
 * a session bus on Linux, loads the module at first use and keeps the object for later calls.
 */
#include "custode_segreti.h"

#include "portachiavi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace serrapasso {

namespace {

// Where a session bus would be, without connecting to it: no bus, no store,
// and the module is never loaded.
void richiediBus()
{
#ifdef Q_OS_LINUX
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus"))))
        return;
    throw ErroreCustode(QStringLiteral("nessun bus D-Bus di sessione: nessun portachiavi"), true);
#endif
}

} // namespace

CustodeSegreti::CustodeSegreti(QString servizio)
    : m_servizio(std::move(servizio))
{}

CustodeSegreti::~CustodeSegreti() = default;
CustodeSegreti::CustodeSegreti(CustodeSegreti&&) noexcept = default;
CustodeSegreti& CustodeSegreti::operator=(CustodeSegreti&&) noexcept = default;

Portachiavi& CustodeSegreti::portachiavi() const
{
    // Runs before the stored object is returned, so the bus is checked on each operation.
    richiediBus();
    if (m_portachiavi)
        return *m_portachiavi;
    // The module sits beside the program; only the program's own folder is searched.
    QLibrary modulo(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("serrapasso-portachiavi")));
    // resolve() loads the module if needed. Destroying the local QLibrary does not unload it, so
    // the object's code stays available.
    const auto crea = reinterpret_cast<CreaPortachiavi>(modulo.resolve(nomeCreaPortachiavi));
    if (!crea) {
        qWarning("%s", qUtf8Printable(modulo.errorString()));
        throw ErroreCustode(QStringLiteral("modulo del portachiavi non caricato: manca o è guasto ") +
                                modulo.fileName(),
                            false);
    }
    // Reached only after a successful lookup; a failed one stores nothing and the next call tries
    // again.
    m_portachiavi.reset(crea());
    return *m_portachiavi;
}

QCoro::Task<std::optional<QByteArray>> CustodeSegreti::leggi(QString chiave) const
{
    co_return co_await portachiavi().leggi(m_servizio, chiave);
}

QCoro::Task<> CustodeSegreti::scrivi(QString chiave, QByteArray valore) const
{
    co_await portachiavi().scrivi(m_servizio, chiave, valore);
}

QCoro::Task<> CustodeSegreti::togli(QString chiave) const
{
    co_await portachiavi().togli(m_servizio, chiave);
}

} // namespace serrapasso
