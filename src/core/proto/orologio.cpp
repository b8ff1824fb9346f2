#include "orologio.h"

#include <chrono>

namespace serrapasso {

qint64 OrologioDiSistema::microsecondi() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<const Orologio> Orologio::diSistema()
{
    // Stateless, so sharing one instance is harmless.
    static const auto sistema = std::make_shared<const OrologioDiSistema>();
    return sistema;
}

} // namespace serrapasso
