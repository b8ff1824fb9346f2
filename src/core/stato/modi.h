#pragma once

#include <QLatin1String>

namespace serrapasso::modo {

// How an approval lasts. Only the last four are ever recorded as permissions.
inline constexpr QLatin1String unaVolta{"una-volta"};
inline constexpr QLatin1String sessioneMinuti{"sessione-minuti"};
inline constexpr QLatin1String sessioneSempre{"sessione-sempre"};
inline constexpr QLatin1String tokenMinuti{"token-minuti"};
inline constexpr QLatin1String tokenSempre{"token-sempre"};
inline constexpr QLatin1String rifiuta{"rifiuta"};

} // namespace serrapasso::modo
