// The colour scheme read from a portal on the private session bus (a small
// portal of the test's own, answering Read and emitting SettingChanged), and
// the slot helper's report.

#include "piattaforma/schema_colori.h"
#include "ui/avvia.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace serrapasso;

namespace {

// ExportAllSlots puts Read on the bus, and the class info gives it the interface name a portal
// client asks for. Q_OBJECT in a .cpp file needs the .moc include at the bottom.
class PortaleFinto : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Read hands this out: 1 must come back from scuro() as true. The later change to 2 travels in
    // the signal alone and leaves this field as it is.
    uint schema = 1;

public Q_SLOTS:
    QDBusVariant Read(const QString& spazio, const QString& chiave)
    {
        // An unknown key gets a plain 0 in a single variant, without the nesting used below.
        if (spazio != QLatin1String("org.freedesktop.appearance") || chiave != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(0u));
        // As the portal answers Read: the value inside one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(schema))));
    }
};

TEST(SchemaColoriDBus, LeggeESegueIlPortale)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "runs inside the private session of the test wrapper";
    // The portal on a connection of its own, as another program would be.
    QDBusConnection suo =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portale"));
    PortaleFinto portale;
    ASSERT_TRUE(suo.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portale,
                                   QDBusConnection::ExportAllSlots));
    // The name is taken after the object is in place, so whoever finds the service also finds its
    // path.
    ASSERT_TRUE(suo.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    SchemaColori schema(bus);
    // The spy is attached before leggi(), so an early answer cannot slip past it.
    QSignalSpy cambiato(&schema, &SchemaColori::cambiato);
    schema.leggi();
    ASSERT_TRUE(cambiato.wait(5'000));
    EXPECT_EQ(schema.scuro(), std::optional<bool>(true));

    QDBusMessage segnale = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.portal.Settings"),
                                                      QStringLiteral("SettingChanged"));
    // The signal carries its value in one variant, where Read uses two. The 2 must turn scuro()
    // from true to false.
    segnale << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
            << QVariant::fromValue(QDBusVariant(QVariant(2u)));
    ASSERT_TRUE(suo.send(segnale));
    // wait() needs a fresh emission; the one from leggi() does not satisfy it.
    ASSERT_TRUE(cambiato.wait(5'000));
    EXPECT_EQ(schema.scuro(), std::optional<bool>(false));

    suo.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    suo.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    // A new reader, so the false learnt above cannot colour the result. The change signal must
    // arrive even with nobody answering.
    SchemaColori senza(bus);
    QSignalSpy risposta(&senza, &SchemaColori::cambiato);
    senza.leggi();
    ASSERT_TRUE(risposta.wait(5'000));
    EXPECT_EQ(senza.scuro(), std::nullopt) << "no portal: no preference";
}

TEST(Avvia, UnErroreArrivaSoloFinchéIlContestoVive)
{
    // The short sleep makes the failure come after avvia() has returned, and in the second case
    // after the owner is gone.
    const auto fallisce = []() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        throw std::runtime_error("vault non raggiungibile");
    };
    // Both callbacks hold this by reference, so it is declared outside the two blocks.
    QStringList detto;
    {
        QObject vivo;
        avvia(&vivo, fallisce(), [&detto](const QString& e) { detto.append(e); });
        EXPECT_TRUE(QTest::qWaitFor([&detto] { return !detto.isEmpty(); }, 5'000));
    }
    EXPECT_EQ(detto, QStringList{QStringLiteral("vault non raggiungibile")});
    detto.clear();
    {
        auto chiusa = std::make_unique<QObject>();
        avvia(chiusa.get(), fallisce(), [&detto](const QString& e) { detto.append(e); });
        chiusa.reset(); // the card closed before the failure
    }
    // Ten times the sleep, so the exception has been thrown by the time the list is checked for
    // being empty.
    QTest::qWait(100);
    EXPECT_TRUE(detto.isEmpty());
}

} // namespace

#include "test_schema_colori_dbus.moc"
