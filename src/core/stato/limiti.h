#pragma once

#include <optional>
#include <QString>

namespace serrapasso {

inline constexpr int massimoMinuti = 525600; // one year

// N of a limit "minuti:N" with 1 <= N <= 525600, else none.
std::optional<int> minutiDi(const QString& limite);

// Whether a text is an item's limit: "una-volta", "sessione-sempre", "sempre"
// or "minuti:N".
bool limiteValido(const QString& limite);

// Whether a permission of this mode, expiry and creation second fits the
// item's limit (none meaning no limit).
bool entroLimite(const QString& modo, std::optional<qint64> scade, qint64 creato,
                 const std::optional<QString>& limite);

} // namespace serrapasso
