#pragma once

#include "core/motore/pendenti.h"
#include "core/stato/scelta.h"
#include "l10n/testi.h"
#include "scheda_decisione.h"

#include <QList>

class QCheckBox;
class QPushButton;

namespace serrapasso {

// The card of a burst: the requests one agent session left waiting together,
// each with its reason and fields and a check box (all checked), and the
// decisions that apply to the checked ones. It lists what waited when it
// opened: a request that comes later is not decided from here.
class SchedaRaffica : public SchedaDecisione
{
    Q_OBJECT

public:
    SchedaRaffica(AppStato& app, GruppoApp& gruppo, QList<RichiestaInArrivo> richieste, const Testi& testi,
                  QWidget* genitore = nullptr);

    // The ids checked now, in the order listed.
    QStringList scelte() const;

private:
    void _costruisci(const Testi& testi);
    void _aggiorna() override;
    void _scegli(Scelta scelta);
    bool _ammessaDaTutte(const Scelta& scelta, bool tutte) const;

    QList<RichiestaInArrivo> m_richieste;
    const Testi::Raffica& m_t;
    QList<QCheckBox*> m_spunte;
    QPushButton* m_unaVolta = nullptr;
    QPushButton* m_trenta = nullptr;
    QPushButton* m_rifiuta = nullptr;
};

} // namespace serrapasso
