#pragma once

#include <exception>
#include <memory>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <utility>

namespace serrapasso {

// Runs a blocking function (a key derivation, a bulk decryption) on a thread
// pool, the global one unless told; the returned future is awaited on the
// event loop, which keeps running meanwhile. An exception travels to whoever
// awaits.
template <typename Funzione>
auto suUnLavoratore(Funzione funzione, QThreadPool* fili = QThreadPool::globalInstance())
    -> QFuture<decltype(funzione())>
{
    using T = decltype(funzione());
    auto promessa = std::make_shared<QPromise<T>>();
    QFuture<T> futuro = promessa->future();
    promessa->start();
    fili->start([promessa, f = std::move(funzione)]() mutable {
        try {
            promessa->addResult(f());
        } catch (...) {
            promessa->setException(std::current_exception());
        }
        promessa->finish();
    });
    return futuro;
}

} // namespace serrapasso
