#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace serrapasso::prova {

// Whether a Secret Service answers on the session bus: the devices keep their
// keys in it, and without one every wait would last for ever.
inline bool portachiaviPresente()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString servizio = QStringLiteral("org.freedesktop.secrets");
    const QDBusReply<QStringList> attivabili = bus.interface()->activatableServiceNames();
    return bus.interface()->isServiceRegistered(servizio).value() ||
           (attivabili.isValid() && attivabili.value().contains(servizio));
}

} // namespace serrapasso::prova
