#pragma once

#include <QString>

namespace serrapasso::prova {

// How a program run by a test ended: its exit code and what it printed.
struct Uscita
{
    int codice = -1;
    QString out;
    QString err;
};

} // namespace serrapasso::prova
