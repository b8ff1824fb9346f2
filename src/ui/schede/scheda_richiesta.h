#pragma once

#include "core/motore/pendenti.h"
#include "core/stato/scelta.h"
#include "l10n/testi.h"

#include <array>
#include <optional>
#include <QTimer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace serrapasso {

class AppStato;
struct GruppoApp;

// The full-page card on which a person decides one access request: once, a
// lasting permission for the session or a token, or a refusal. Bound to the
// request's own group; texts in the application's language.
class SchedaRichiesta : public QWidget
{
    Q_OBJECT

public:
    SchedaRichiesta(AppStato& app, GruppoApp& gruppo, RichiestaInArrivo richiesta, const Testi& testi,
                    QWidget* genitore = nullptr);

    const QString& soggetto() const { return m_soggetto; }
    std::optional<int> durata() const { return m_durata; }
    bool occupata() const { return m_occupata; }

Q_SIGNALS:
    // Decided, or no longer pending: whoever shows the card takes it away.
    void chiusa();

private:
    void _costruisci();
    void _aggiorna();
    void _decidi(Scelta scelta);
    void _riga(const QString& nome, const QString& icona, const QString& etichetta, const QString& valore);

    AppStato& m_app;
    GruppoApp* m_gruppo;
    std::weak_ptr<const int> m_presenza;
    RichiestaInArrivo m_richiesta;
    const Testi::Richiesta& m_t;
    QString m_soggetto = QStringLiteral("sessione");
    std::optional<int> m_durata = 30;
    bool m_occupata = false;

    QWidget* m_corpo = nullptr;
    QLabel* m_scade = nullptr;
    QLabel* m_stato = nullptr;
    QPushButton* m_unaVolta = nullptr;
    QPushButton* m_approva = nullptr;
    QPushButton* m_rifiuta = nullptr;
    QAbstractButton* m_sessione = nullptr;
    QAbstractButton* m_token = nullptr;
    QLabel* m_spiega = nullptr;
    std::array<QPushButton*, 7> m_durate{};
    QTimer m_orologio;
};

} // namespace serrapasso
