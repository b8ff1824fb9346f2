#pragma once

#include <QtGlobal>

namespace serrapasso {

// What one request may carry, as the relay enforces it and tessel checks it
// before sending.
inline constexpr qsizetype voceMassima = 200;    // characters of the item's name
inline constexpr qsizetype campiMassimi = 50;    // field names asked
inline constexpr qsizetype campoMassimo = 100;   // characters of one field name
inline constexpr qsizetype motivoMassimo = 1024; // bytes of UTF-8 of "motivo"

} // namespace serrapasso
