#pragma once

#include <QtGlobal>

namespace serrapasso {

// What one request may carry, as the relay enforces it and tessel checks it
// before sending.
inline constexpr qsizetype voceMassima = 200;    // characters of the item's name
inline constexpr qsizetype campiMassimi = 50;    // field names asked
inline constexpr qsizetype campoMassimo = 100;   // characters of one field name
inline constexpr qsizetype motivoMassimo = 1024; // bytes of UTF-8 of "motivo"

// The largest message a device reads from the relay's socket (bytes of UTF-8):
// the relay keeps every push within it, or a device could never catch up.
inline constexpr qint64 messaggioDispositivoMassimo = 4 * 1024 * 1024;

} // namespace serrapasso
