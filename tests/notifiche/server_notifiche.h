#pragma once

// A notification server of the test's own on the private session bus, on a
// connection of its own as another program would be: it records what it was
// asked to show and close, and may answer Notify late, as a busy server does.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace serrapasso::prova {

class ServerNotifiche : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Mostrata
    {
        uint id;
        QString titolo;
        QString corpo;
        QStringList azioni;
        QVariantMap suggerimenti;
    };
    QList<Mostrata> mostrate;
    QList<uint> chiuse;
    uint prossimo = 100;
    QStringList capacita{QStringLiteral("actions"), QStringLiteral("body")};
    int ritardo = 0; // ms before Notify answers, as a busy server would

public Q_SLOTS:
    uint Notify(const QString&, uint sostituisce, const QString&, const QString& titolo, const QString& corpo,
                const QStringList& azioni, const QVariantMap& suggerimenti, int)
    {
        const uint id = sostituisce ? sostituisce : prossimo++;
        mostrate.append({id, titolo, corpo, azioni, suggerimenti});
        if (ritardo > 0) {
            setDelayedReply(true);
            QTimer::singleShot(ritardo, this,
                               [c = connection(), r = message().createReply(id)] { c.send(r); });
        }
        return id;
    }
    void CloseNotification(uint id) { chiuse.append(id); }
    QStringList GetCapabilities() { return capacita; }
};

// The fake server on a connection of its own, as another program; gone with the object.
class ServerSulBus
{
public:
    explicit ServerSulBus(const QString& nome, QStringList capacita = {})
        : m_nome(nome)
        , bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nome))
    {
        if (!capacita.isEmpty())
            server.capacita = std::move(capacita);
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                           QDBusConnection::ExportAllSlots);
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~ServerSulBus()
    {
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(m_nome);
    }
    ServerSulBus(const ServerSulBus&) = delete;
    ServerSulBus& operator=(const ServerSulBus&) = delete;

private:
    QString m_nome;

public:
    QDBusConnection bus;
    ServerNotifiche server;
};

inline QDBusMessage azione(uint id, const QString& chiave)
{
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                QStringLiteral("org.freedesktop.Notifications"),
                                                QStringLiteral("ActionInvoked"));
    m << id << chiave;
    return m;
}

// The server's NotificationClosed: 1 expired, 2 dismissed by the person.
inline QDBusMessage chiusa(uint id, uint motivo)
{
    QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                QStringLiteral("org.freedesktop.Notifications"),
                                                QStringLiteral("NotificationClosed"));
    m << id << motivo;
    return m;
}

} // namespace serrapasso::prova
