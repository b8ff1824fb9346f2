/*
 * Empties or lists the session's Secret Service through blocking D-Bus calls. Both public
 * functions start from the same attribute search, which gives object paths, and then make one call
 * per item to delete it or read its attributes. Failures leave as ErroreCustode, and a deletion
 * ends with a second search that must find nothing.
 */
#include "svuota_portachiavi.h"

#include "piattaforma/custode_segreti.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>

namespace serrapasso::prova {

namespace {

const QString segreti = QStringLiteral("org.freedesktop.secrets");

[[noreturn]] void fallisci(const QString& cosa, const QDBusMessage& risposta)
{
    // D-Bus's own words name the failure for whoever runs the demo or a test.
    throw ErroreCustode(cosa + QStringLiteral(" nel portachiavi non riuscita: ") + risposta.errorName() +
                            QStringLiteral(" ") + risposta.errorMessage(),
                        false);
}

// The items (unlocked and locked) whose attributes include these.
QList<QDBusObjectPath> cerca(const QMap<QString, QString>& attributi)
{
    // a{ss} marshals only once registered; a process may have met it nowhere else.
    [[maybe_unused]] static const bool registrato = (qDBusRegisterMetaType<QMap<QString, QString>>(), true);
    QDBusMessage domanda = QDBusMessage::createMethodCall(segreti, QStringLiteral("/org/freedesktop/secrets"),
                                                          QStringLiteral("org.freedesktop.Secret.Service"),
                                                          QStringLiteral("SearchItems"));
    domanda << QVariant::fromValue(attributi);
    const QDBusMessage r = QDBusConnection::sessionBus().call(domanda, QDBus::Block, 5000);
    if (r.type() != QDBusMessage::ReplyMessage)
        fallisci(QStringLiteral("ricerca"), r);
    QList<QDBusObjectPath> trovati;
    // SearchItems answers with two arrays of paths, unlocked and locked; both are joined here, so
    // a locked item counts as present.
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
    // Matching on "server" alone takes in every key of the service.
    const QMap<QString, QString> attributi{{QStringLiteral("server"), servizio}};
    const QList<QDBusObjectPath> voci = cerca(attributi);
    // The first failure stops the loop: items already deleted stay deleted, and the rest are left
    // untouched.
    for (const QDBusObjectPath& voce : voci) {
        QDBusMessage togli = QDBusMessage::createMethodCall(
            segreti, voce.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete"));
        const QDBusMessage r = QDBusConnection::sessionBus().call(togli, QDBus::Block, 5000);
        if (r.type() != QDBusMessage::ReplyMessage)
            fallisci(QStringLiteral("cancellazione"), r);
        // Any path but "/" is a prompt nobody here can answer: the item stays.
        const QDBusObjectPath domanda = r.arguments().value(0).value<QDBusObjectPath>();
        // A reply without a path gives an empty one, which is not "/" and so counts as a refusal
        // too.
        if (domanda.path() != QStringLiteral("/"))
            throw ErroreCustode(
                QStringLiteral("il portachiavi chiede una conferma per cancellare: voce rimasta"), false);
    }
    // The store is asked again instead of relying on the replies, so an item written meanwhile is
    // reported as well.
    if (const qsizetype rimaste = cerca(attributi).size(); rimaste > 0)
        throw ErroreCustode(
            QStringLiteral("%1 voci di %2 rimaste nel portachiavi").arg(rimaste).arg(servizio), false);
    // The count comes from the first search; a service with no items gives 0, not an error.
    return static_cast<int>(voci.size());
}

QStringList serviziNelPortachiavi()
{
    QStringList servizi;
    // An empty set of attributes matches every item in the store.
    for (const QDBusObjectPath& voce : cerca({})) {
        QDBusMessage leggi = QDBusMessage::createMethodCall(
            segreti, voce.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        leggi << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Attributes");
        const QDBusMessage r = QDBusConnection::sessionBus().call(leggi, QDBus::Block, 5000);
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            fallisci(QStringLiteral("lettura degli attributi"), r);
        // Properties.Get wraps its answer in a variant, so the map is unpacked in two steps: the
        // variant first, then the a{ss} inside it.
        const QDBusArgument a = r.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        QMap<QString, QString> attributi;
        a >> attributi;
        const QString servizio = attributi.value(QStringLiteral("server"));
        // Two items of one service, with different keys, give its name once, in the order first
        // met.
        if (!servizi.contains(servizio))
            servizi.append(servizio);
    }
    return servizi;
}

} // namespace serrapasso::prova
