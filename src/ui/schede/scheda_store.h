#pragma once

#include "core/motore/pendenti.h"
#include "l10n/testi.h"
#include "scheda_decisione.h"

#include <array>

namespace serrapasso {

class BottoneACapo;

// The full-page card on which a person decides one store request: save
// once, save and let the session save on into the same collection for some
// minutes, or refuse. Never shows a value, only names and sizes.
class SchedaStore : public SchedaDecisione
{
    Q_OBJECT

public:
    SchedaStore(AppStato& app, GruppoApp& gruppo, StoreInArrivo store, const Testi& testi,
                QWidget* genitore = nullptr);

    int minuti() const { return m_minuti; }

    static constexpr std::array<int, 4> minutiOfferti{15, 30, 60, 240};

private:
    void _costruisci();
    void _aggiorna() override;
    void _scegli(bool approva, std::optional<int> minuti);

    StoreInArrivo m_store;
    const Testi::Store& m_t;
    QString m_indietro;
    int m_minuti = 30;

    QPushButton* m_salva = nullptr;
    BottoneACapo* m_salvaPer = nullptr;
    QPushButton* m_rifiuta = nullptr;
    std::array<QPushButton*, minutiOfferti.size()> m_chip{};
};

} // namespace serrapasso
