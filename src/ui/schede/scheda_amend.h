#pragma once

#include "core/motore/pendenti.h"
#include "l10n/testi.h"
#include "scheda_decisione.h"

namespace serrapasso {

// The full-page card on which a person decides one amend request: what
// changes in an existing item, by name and size only (the new notes in
// full), approved with the fingerprint or refused.
class SchedaAmend : public SchedaDecisione
{
    Q_OBJECT

public:
    SchedaAmend(AppStato& app, GruppoApp& gruppo, AmendInArrivo amend, const Testi& testi,
                QWidget* genitore = nullptr);

private:
    void _costruisci();
    void _aggiorna() override;
    void _scegli(bool approva);

    AmendInArrivo m_amend;
    const Testi::Amend& m_t;
    QString m_indietro;

    QPushButton* m_modifica = nullptr;
    QPushButton* m_rifiuta = nullptr;
};

} // namespace serrapasso
