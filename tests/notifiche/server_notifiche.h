#pragma once

// A notification server of the test's own on the private session bus, on a
// connection of its own as another program would be: it records what it was
// asked to show and close, and may answer Notify late, as a busy server does.

#include <QCoroDBusPendingReply>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <stdexcept>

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
        // Answered: from then on the caller knows the id, and a signal sent
        // after it reaches the caller after the answer (one sender, in order).
        bool risposta = false;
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
        const qsizetype quale = mostrate.size();
        // Marked answered here: QtDBus sends the reply as this returns, before the loop runs on.
        mostrate.append({id, titolo, corpo, azioni, suggerimenti, ritardo <= 0});
        if (ritardo > 0) {
            setDelayedReply(true);
            QTimer::singleShot(ritardo, this, [this, quale, c = connection(), r = message().createReply(id)] {
                c.send(r);
                mostrate[quale].risposta = true;
            });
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

// The far end of tuttoRecapitato: a call the receiving connection answers
// from the loop of the thread its objects live in.
class Sponda : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "it.serrapasso.prova.Sponda")

public Q_SLOTS:
    void Tocca() {}
};

// Waits until everything `da` sent before now has been handled by the
// objects on `a` (signals included): D-Bus keeps one sender's messages in
// order and QtDBus hands them to the receiving thread in that order, so a
// call answered there comes after them. What an earlier message would have
// done at once, it has done by then.
inline QCoro::Task<> tuttoRecapitato(QDBusConnection da, QDBusConnection a)
{
    const QString percorso = QStringLiteral("/it/serrapasso/prova/sponda");
    Sponda sponda;
    a.registerObject(percorso, &sponda, QDBusConnection::ExportAllSlots);
    const QDBusMessage tocca = QDBusMessage::createMethodCall(
        a.baseService(), percorso, QStringLiteral("it.serrapasso.prova.Sponda"), QStringLiteral("Tocca"));
    const QDBusPendingReply<> risposta = da.asyncCall(tocca, 30'000);
    co_await risposta;
    a.unregisterObject(percorso);
    if (!risposta.isValid())
        throw std::runtime_error("tuttoRecapitato: " + risposta.error().message().toStdString());
}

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
