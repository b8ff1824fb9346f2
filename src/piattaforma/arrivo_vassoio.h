#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace serrapasso {

// A notification area that appears after the start (a panel started later,
// an extension turned on): on Linux trays speak StatusNotifierItem, whose
// watcher takes a name on the session bus. `comparso` fires when it does.
class ArrivoVassoio : public QObject
{
    Q_OBJECT

public:
    explicit ArrivoVassoio(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* genitore = nullptr);

Q_SIGNALS:
    void comparso();

private:
    QDBusServiceWatcher* m_guardia;
};

} // namespace serrapasso
