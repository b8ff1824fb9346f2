#pragma once

#include <exception>
#include <optional>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <stdexcept>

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
// failed before its first wait), or fails the test after a minute.
template <typename R, typename Compito> R aspetta(Compito&& compito)
{
    std::optional<R> risultato;
    Esito esito;
    auto portatore = porta(std::forward<Compito>(compito), &risultato, &esito);
    if (!esito.finito) {
        QEventLoop ciclo;
        esito.ciclo = &ciclo;
        QTimer::singleShot(60'000, &ciclo, [&ciclo] { ciclo.exit(1); });
        if (ciclo.exec() != 0)
            throw std::runtime_error("attendi: il compito non è finito entro un minuto");
    }
    if (esito.errore)
        std::rethrow_exception(esito.errore);
    return std::move(*risultato);
}

} // namespace dettaglio

// Runs the event loop until the task is done and returns its result or
// rethrows its error. Tests only: the product never spins a nested loop.
template <typename T> T attendi(QCoro::Task<T>&& compito)
{
    return dettaglio::aspetta<T>(std::move(compito));
}

inline void attendi(QCoro::Task<>&& compito)
{
    dettaglio::aspetta<bool>(std::move(compito));
}

} // namespace serrapasso::prova
