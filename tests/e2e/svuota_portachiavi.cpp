#include "svuota_portachiavi.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

namespace serrapasso::prova {

namespace {

const QString segreti = QStringLiteral("org.freedesktop.secrets");

// The items (unlocked and locked) whose attributes include these.
QList<QDBusObjectPath> cerca(const QMap<QString, QString>& attributi)
{
    QDBusMessage domanda = QDBusMessage::createMethodCall(segreti, QStringLiteral("/org/freedesktop/secrets"),
                                                          QStringLiteral("org.freedesktop.Secret.Service"),
                                                          QStringLiteral("SearchItems"));
    domanda << QVariant::fromValue(attributi);
    const QDBusMessage r = QDBusConnection::sessionBus().call(domanda, QDBus::Block, 5000);
    QList<QDBusObjectPath> trovati;
    if (r.type() != QDBusMessage::ReplyMessage)
        return trovati;
    for (const QVariant& lista : r.arguments()) {
        const QDBusArgument a = lista.value<QDBusArgument>();
        a.beginArray();
        while (!a.atEnd()) {
            QDBusObjectPath p;
            a >> p;
            trovati.append(p);
        }
        a.endArray();
    }
    return trovati;
}

} // namespace

int svuotaServizio(const QString& servizio)
{
    int tolti = 0;
    const QMap<QString, QString> attributi{{QStringLiteral("server"), servizio}};
    for (const QDBusObjectPath& voce : cerca(attributi)) {
        QDBusMessage togli = QDBusMessage::createMethodCall(
            segreti, voce.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete"));
        if (QDBusConnection::sessionBus().call(togli, QDBus::Block, 5000).type() ==
            QDBusMessage::ReplyMessage)
            ++tolti;
    }
    return tolti;
}

QStringList serviziNelPortachiavi()
{
    QStringList servizi;
    for (const QDBusObjectPath& voce : cerca({})) {
        QDBusMessage leggi = QDBusMessage::createMethodCall(
            segreti, voce.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        leggi << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Attributes");
        const QDBusMessage r = QDBusConnection::sessionBus().call(leggi, QDBus::Block, 5000);
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            continue;
        const QDBusArgument a = r.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        QMap<QString, QString> attributi;
        a >> attributi;
        const QString servizio = attributi.value(QStringLiteral("server"));
        if (!servizi.contains(servizio))
            servizi.append(servizio);
    }
    return servizi;
}

} // namespace serrapasso::prova
