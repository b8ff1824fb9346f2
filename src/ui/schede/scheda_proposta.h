#pragma once

#include "core/motore/pendenti.h"
#include "scheda_decisione.h"

namespace serrapasso {

// The full-page card on which an owner decides a proposal of group changes:
// each action in words, how long it stays valid, approve or refuse. Italian
// whatever the language.
class SchedaProposta : public SchedaDecisione
{
    Q_OBJECT

public:
    SchedaProposta(AppStato& app, GruppoApp& gruppo, Proposta proposta, QWidget* genitore = nullptr);

private:
    void _costruisci();
    void _aggiorna() override;
    void _scegli(bool approva);

    Proposta m_proposta;
    QPushButton* m_approva = nullptr;
    QPushButton* m_rifiuta = nullptr;
};

} // namespace serrapasso
