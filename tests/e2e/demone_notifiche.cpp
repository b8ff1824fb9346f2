#include "demone_notifiche.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace serrapasso::prova {

namespace {

QDBusMessage chiamataMock(const QString& metodo)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.DBus.Mock"), metodo);
}

} // namespace

DemoneNotifiche::DemoneNotifiche()
{
    m_processo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's python3, which has the module; a python3 earlier in PATH may not.
    m_processo.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                      QStringLiteral("notification_daemon")});
}

DemoneNotifiche::~DemoneNotifiche()
{
    m_processo.terminate();
    if (!m_processo.waitForFinished(5000)) {
        m_processo.kill();
        m_processo.waitForFinished(5000);
    }
}

bool DemoneNotifiche::pronto()
{
    return QDBusConnection::sessionBus()
        .interface()
        ->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))
        .value();
}

QStringList DemoneNotifiche::azioniMostrate()
{
    QDBusMessage chiamate = chiamataMock(QStringLiteral("GetMethodCalls"));
    chiamate << QStringLiteral("Notify");
    const QDBusMessage r = QDBusConnection::sessionBus().call(chiamate, QDBus::Block, 2000);
    QStringList azioni;
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return azioni;
    // a(tav): the time of each call and its arguments; the actions are the sixth.
    const QDBusArgument elenco = r.arguments().at(0).value<QDBusArgument>();
    elenco.beginArray();
    while (!elenco.atEnd()) {
        quint64 quando = 0;
        QVariantList argomenti;
        elenco.beginStructure();
        elenco >> quando >> argomenti;
        elenco.endStructure();
        if (argomenti.size() > 5)
            azioni += qdbus_cast<QStringList>(argomenti.at(5));
    }
    elenco.endArray();
    return azioni;
}

bool DemoneNotifiche::clic(uint id, const QString& azione)
{
    QDBusMessage segnale = chiamataMock(QStringLiteral("EmitSignal"));
    segnale << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
            << QStringLiteral("us") << QVariantList{QVariant::fromValue(id), QVariant(azione)};
    return QDBusConnection::sessionBus().call(segnale, QDBus::Block, 2000).type() ==
           QDBusMessage::ReplyMessage;
}

} // namespace serrapasso::prova
