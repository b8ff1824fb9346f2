#pragma once

#include <chrono>
#include <QRandomGenerator>

namespace serrapasso {

// A reconnection's wait: between half and all of `secondi`, at random, so
// that the devices a relay lost at the same moment do not all come back at
// the same second.
inline std::chrono::milliseconds pausaConScarto(int secondi, QRandomGenerator& caso)
{
    const qint64 tutta = qint64{secondi} * 1000;
    return std::chrono::milliseconds(tutta / 2 +
                                     static_cast<qint64>(caso.bounded(static_cast<double>(tutta / 2 + 1))));
}

} // namespace serrapasso
