/*
 * Runs a mock notification daemon as a child process and drives it over the session bus with
 * blocking calls. Nothing about notifications is kept here: the shown actions and the ids are
 * worked out afresh from the daemon's record of Notify calls, while a click goes the other way, as
 * a request to emit a signal. Starting does not wait for the daemon, so poll pronto() before using
 * the rest.
 */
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
    // The second wait collects the killed process before m_processo itself is destroyed.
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

namespace {

// The arguments of every Notify call the daemon recorded, in order.
QList<QVariantList> chiamateNotify()
{
    QDBusMessage chiamate = chiamataMock(QStringLiteral("GetMethodCalls"));
    chiamate << QStringLiteral("Notify");
    // An error or no reply within 2 s gives an empty list, the same as a daemon that has shown
    // nothing yet.
    const QDBusMessage r = QDBusConnection::sessionBus().call(chiamate, QDBus::Block, 2000);
    QList<QVariantList> tutte;
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return tutte;
    // a(tav): the time of each call and its arguments.
    const QDBusArgument elenco = r.arguments().at(0).value<QDBusArgument>();
    elenco.beginArray();
    while (!elenco.atEnd()) {
        quint64 quando = 0;
        QVariantList argomenti;
        elenco.beginStructure();
        // The time is read although unused: a D-Bus structure is read field by field, in order.
        elenco >> quando >> argomenti;
        elenco.endStructure();
        tutte.append(argomenti);
    }
    elenco.endArray();
    return tutte;
}

} // namespace

QStringList DemoneNotifiche::azioniMostrate()
{
    QStringList azioni;
    for (const QVariantList& argomenti : chiamateNotify())
        if (argomenti.size() > 5) // the actions are the sixth
            azioni += qdbus_cast<QStringList>(argomenti.at(5));
    return azioni;
}

uint DemoneNotifiche::idCon(const QString& azione)
{
    uint prossimo = 1;
    uint trovato = 0;
    for (const QVariantList& argomenti : chiamateNotify()) {
        if (argomenti.size() <= 5)
            continue;
        const uint sostituisce = argomenti.at(1).toUInt();
        // The daemon's numbering replayed: calls that replace 0, 0 and 1 get the ids 1, 2 and 1,
        // and the next new one gets 3.
        const uint id = sostituisce != 0 ? sostituisce : prossimo++;
        if (qdbus_cast<QStringList>(argomenti.at(5)).contains(azione))
            trovato = id;
    }
    return trovato;
}

bool DemoneNotifiche::clic(uint id, const QString& azione)
{
    QDBusMessage segnale = chiamataMock(QStringLiteral("EmitSignal"));
    segnale << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked")
            << QStringLiteral("us") << QVariantList{QVariant::fromValue(id), QVariant(azione)};
    // True means that the daemon took the request, not that the application has handled the click.
    return QDBusConnection::sessionBus().call(segnale, QDBus::Block, 2000).type() ==
           QDBusMessage::ReplyMessage;
}

} // namespace serrapasso::prova
