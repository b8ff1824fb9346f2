#pragma once

#include <chrono>
#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace serrapasso {

// What a program run to its end said.
struct UscitaProgramma
{
    bool finito = false; // ended by itself (not killed, not failed to start)
    int codice = -1;
    QByteArray out;
    QByteArray err;
};

// Runs `programma` to its end on the event loop, or kills it past `attesa`;
// one that does not exist is not finished at once.
QCoro::Task<UscitaProgramma> eseguiProgramma(QString programma, QStringList argomenti,
                                             std::chrono::milliseconds attesa);

// What it said, short: its errors, else its output, trimmed, at most 200 characters.
QString breve(const UscitaProgramma& uscita);

} // namespace serrapasso
