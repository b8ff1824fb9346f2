#pragma once

#include "core/motore/pendenti.h"
#include "scheda_decisione.h"

#include <QList>

namespace serrapasso {

// The full-page card on which a person admits a new device or agent's
// computer: who it is, the group's code from this device's own ledger, and
// the three codes to pick from. There is no single confirm button: only the
// code the new key shows admits it, a decoy turns the pairing away.
class SchedaAbbinamento : public SchedaDecisione
{
    Q_OBJECT

public:
    SchedaAbbinamento(AppStato& app, GruppoApp& gruppo, Abbinamento abbinamento, QWidget* genitore = nullptr);

private:
    void _costruisci();
    void _aggiorna() override;
    void _scegli(const QString& codice);

    Abbinamento m_abbinamento;
    QList<QPushButton*> m_codici;
};

} // namespace serrapasso
