#pragma once

#include <optional>
#include <QDBusConnection>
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

private Q_SLOTS:
    void _impostazioneCambiata(const QString& spazio, const QString& chiave, const QDBusVariant& valore);

private:
    void _imposta(std::optional<bool> scuro);

    QDBusConnection m_bus;
    std::optional<bool> m_scuro;
};

} // namespace serrapasso
