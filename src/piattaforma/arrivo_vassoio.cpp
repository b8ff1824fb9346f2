/*
 * Relays each registration of the StatusNotifierWatcher name on the given bus as comparso; a name
 * already taken beforehand fires nothing.
 */
#include "arrivo_vassoio.h"

#include <QDBusServiceWatcher>

namespace serrapasso {

ArrivoVassoio::ArrivoVassoio(QDBusConnection bus, QObject* genitore)
    : QObject(genitore)
    , m_guardia(new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), bus,
                                        QDBusServiceWatcher::WatchForRegistration, this))
{
    connect(m_guardia, &QDBusServiceWatcher::serviceRegistered, this, [this] { Q_EMIT comparso(); });
}

} // namespace serrapasso
