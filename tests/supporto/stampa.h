#pragma once

#include <optional>
#include <ostream>
#include <QString>

// Readable Qt values in test failures (found by argument-dependent lookup).
inline void PrintTo(const QString& testo, std::ostream* os)
{
    *os << '"' << testo.toStdString() << '"';
}
