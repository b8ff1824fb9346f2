#pragma once

#include <functional>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace serrapasso {

// Starts a coroutine from a slot, which cannot await it. Whatever it throws
// becomes one sentence for `segnala`, called only while `contesto` lives (a
// closed card says nothing). While it runs, `contesto` has a child object
// named "flusso" (one per flow), for tests to wait on.
void avvia(QObject* contesto, QCoro::Task<> compito, std::function<void(const QString&)> segnala);

} // namespace serrapasso
