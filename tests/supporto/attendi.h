#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <stdexcept>
#include <string>

namespace serrapasso::prova {

namespace dettaglio {

struct Esito
{
    std::exception_ptr errore;
    bool finito = false;
    QEventLoop* ciclo = nullptr;
};

template <typename T> QCoro::Task<> porta(QCoro::Task<T> compito, std::optional<T>* risultato, Esito* esito)
{
    try {
        risultato->emplace(co_await std::move(compito));
    } catch (...) {
        esito->errore = std::current_exception();
    }
    esito->finito = true;
    if (esito->ciclo)
        esito->ciclo->quit();
}

inline QCoro::Task<> porta(QCoro::Task<> compito, std::optional<bool>* risultato, Esito* esito)
{
    try {
        co_await std::move(compito);
        risultato->emplace(true);
    } catch (...) {
        esito->errore = std::current_exception();
    }
    esito->finito = true;
    if (esito->ciclo)
        esito->ciclo->quit();
}

// Spins the loop until the task is done (it may be done already, having
// failed before its first wait), or fails the test after `limite`.
template <typename R, typename Compito> R aspetta(Compito&& compito, std::chrono::milliseconds limite)
{
    std::optional<R> risultato;
    Esito esito;
    auto portatore = porta(std::forward<Compito>(compito), &risultato, &esito);
    if (!esito.finito) {
        QEventLoop ciclo;
        esito.ciclo = &ciclo;
        QTimer::singleShot(limite, &ciclo, [&ciclo] { ciclo.exit(1); });
        if (ciclo.exec() != 0)
            throw std::runtime_error("attendi: il compito non è finito entro " +
                                     std::to_string(limite.count() / 1000) + " s");
    }
    if (esito.errore)
        std::rethrow_exception(esito.errore);
    return std::move(*risultato);
}

} // namespace dettaglio

// Runs the event loop until the task is done and returns its result or
// rethrows its error. Tests only: the product never spins a nested loop.
// A minute suits one test's flow; a whole program's (a demo, the
// screenshots) names a limit of its own, sized for the flow it guards.
template <typename T>
T attendi(QCoro::Task<T>&& compito, std::chrono::milliseconds limite = std::chrono::minutes(1))
{
    return dettaglio::aspetta<T>(std::move(compito), limite);
}

inline void attendi(QCoro::Task<>&& compito, std::chrono::milliseconds limite = std::chrono::minutes(1))
{
    dettaglio::aspetta<bool>(std::move(compito), limite);
}

} // namespace serrapasso::prova
