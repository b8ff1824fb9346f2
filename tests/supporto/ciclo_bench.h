#pragma once

#include <cstdio>
#include <exception>
#include <QCoreApplication>
#include <QCoroTask>

namespace serrapasso::prova {

// Awaits a benchmark's task on the application's loop and quits when it is
// done; returns the exit code.
inline QCoro::Task<> eseguiEChiudi(QCoro::Task<> compito, const char* nome, int* esito, bool* finito)
{
    try {
        co_await std::move(compito);
        *esito = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", nome, e.what());
    }
    *finito = true;
    QCoreApplication::quit();
}

inline int eseguiNelCiclo(QCoro::Task<> compito, const char* nome)
{
    int esito = 1;
    bool finito = false;
    auto portatore = eseguiEChiudi(std::move(compito), nome, &esito, &finito);
    // A task that ends before its first wait (bad arguments) quit before the
    // loop ran, and quit() outside a loop is lost: the loop would never end.
    if (!finito)
        QCoreApplication::exec();
    return esito;
}

} // namespace serrapasso::prova
