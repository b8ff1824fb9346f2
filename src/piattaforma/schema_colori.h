#pragma once

#include <optional>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace serrapasso {

// The desktop's light or dark preference, as the XDG desktop portal says it
// (org.freedesktop.appearance color-scheme), followed while it changes. No
// portal, or "no preference": unknown, and the caller falls back on the
// palette's lightness.
class SchemaColori : public QObject
{
    Q_OBJECT

public:
    explicit SchemaColori(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* genitore = nullptr);

    // Asks the portal once; the answer comes through cambiato().
    void leggi();
    std::optional<bool> scuro() const { return m_scuro; }

    // The portal's value: 1 prefers dark, 2 prefers light, anything else no preference.
    static std::optional<bool> daValore(const QVariant& valore);

Q_SIGNALS:
    void cambiato();

public Q_SLOTS:
    // The portal's SettingChanged, taken whole: a slot with a QDBusVariant
    // parameter is refused by QDBusConnection::connect on Qt 6.4.
    void impostazioneCambiata(const QDBusMessage& messaggio);

private:
    void _imposta(std::optional<bool> scuro);

    QDBusConnection m_bus;
    std::optional<bool> m_scuro;
};

} // namespace serrapasso
