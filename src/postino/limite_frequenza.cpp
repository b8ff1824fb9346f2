#include "limite_frequenza.h"

#include <algorithm>

namespace serrapasso {

bool LimiteFrequenza::consenti(const QString& chi, qint64 adessoMs)
{
    // Full buckets carry no information: forget them, so the table stays as
    // small as the number of callers of the last minute.
    if (m_secchi.size() > 10000) {
        for (auto it = m_secchi.begin(); it != m_secchi.end();)
            it = adessoMs - it->ultimoMs > 60000 ? m_secchi.erase(it) : std::next(it);
    }
    auto it = m_secchi.find(chi);
    if (it == m_secchi.end())
        it = m_secchi.insert(chi, Secchio{static_cast<double>(m_perMinuto), adessoMs});
    const double ricarica = static_cast<double>(adessoMs - it->ultimoMs) * m_perMinuto / 60000.0;
    it->gettoni = std::min(static_cast<double>(m_perMinuto), it->gettoni + std::max(0.0, ricarica));
    it->ultimoMs = adessoMs;
    if (it->gettoni < 1.0)
        return false;
    it->gettoni -= 1.0;
    return true;
}

} // namespace serrapasso
