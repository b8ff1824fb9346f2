#pragma once

#include "core/motore/pendenti.h"
#include "core/stato/scelta.h"
#include "l10n/testi.h"
#include "scheda_decisione.h"

#include <array>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace serrapasso {

// The full-page card on which a person decides one access request: once, a
// lasting permission for the session or a token, or a refusal. Bound to the
// request's own group; texts in the application's language.
class SchedaRichiesta : public SchedaDecisione
{
    Q_OBJECT

public:
    SchedaRichiesta(AppStato& app, GruppoApp& gruppo, RichiestaInArrivo richiesta, const Testi& testi,
                    QWidget* genitore = nullptr);

    const QString& soggetto() const { return m_soggetto; }
    std::optional<int> durata() const { return m_durata; }

private:
    void _costruisci();
    void _aggiorna() override;
    void _scegli(Scelta scelta);

    RichiestaInArrivo m_richiesta;
    const Testi::Richiesta& m_t;
    QString m_indietro;
    QString m_soggetto = QStringLiteral("sessione");
    std::optional<int> m_durata = 30;

    QPushButton* m_unaVolta = nullptr;
    QPushButton* m_approva = nullptr;
    QPushButton* m_rifiuta = nullptr;
    QAbstractButton* m_sessione = nullptr;
    QAbstractButton* m_token = nullptr;
    QLabel* m_spiega = nullptr;
    std::array<QPushButton*, 7> m_durate{};
};

} // namespace serrapasso
