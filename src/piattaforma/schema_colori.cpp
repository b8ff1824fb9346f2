/*
 * Asks the desktop portal for the colour scheme over D-Bus and keeps the latest answer as dark,
 * light or unknown. The constructor subscribes to SettingChanged, while leggi() sends an
 * asynchronous Read. Both paths pass their value through daValore() and end in _imposta(), so
 * whichever arrives last wins.
 */
#include "schema_colori.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace serrapasso {

namespace {

const QString servizio = QStringLiteral("org.freedesktop.portal.Desktop");
const QString percorso = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interfaccia = QStringLiteral("org.freedesktop.portal.Settings");
const QString spazioAspetto = QStringLiteral("org.freedesktop.appearance");
const QString chiaveSchema = QStringLiteral("color-scheme");

} // namespace

SchemaColori::SchemaColori(QDBusConnection bus, QObject* genitore)
    : QObject(genitore)
    , m_bus(std::move(bus))
{
    m_bus.connect(servizio, percorso, interfaccia, QStringLiteral("SettingChanged"), this,
                  SLOT(impostazioneCambiata(QDBusMessage)));
}

std::optional<bool> SchemaColori::daValore(const QVariant& valore)
{
    // Two wrappings take two passes; past three the value stays wrapped, fails toUInt and reads as
    // unknown.
    QVariant v = valore;
    // Read() wraps the value in one more variant than ReadOne() does.
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint n = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (n == 1)
        return true;
    if (n == 2)
        return false;
    return std::nullopt;
}

void SchemaColori::leggi()
{
    QDBusMessage chiamata =
        QDBusMessage::createMethodCall(servizio, percorso, interfaccia, QStringLiteral("Read"));
    chiamata << spazioAspetto << chiaveSchema;
    auto* attesa = new QDBusPendingCallWatcher(m_bus.asyncCall(chiamata, 2000), this);
    // With `this` as context and parent, neither the watcher nor the lambda outlives the object.
    connect(attesa, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QVariant> risposta = *w;
        // An error or the 2000 ms time-out also lands here, replacing an earlier value with
        // unknown.
        _imposta(risposta.isValid() ? daValore(risposta.value()) : std::nullopt);
    });
}

void SchemaColori::impostazioneCambiata(const QDBusMessage& messaggio)
{
    const QVariantList argomenti = messaggio.arguments();
    // The signal covers every portal setting, so other namespaces and keys are dropped.
    if (argomenti.size() == 3 && argomenti.at(0).toString() == spazioAspetto &&
        argomenti.at(1).toString() == chiaveSchema)
        _imposta(daValore(argomenti.at(2)));
}

void SchemaColori::_imposta(std::optional<bool> scuro)
{
    // Stored before the signal, so a slot that calls scuro() reads the new value.
    m_scuro = scuro;
    Q_EMIT cambiato();
}

} // namespace serrapasso
