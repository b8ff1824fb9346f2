/*
 * Builds the card on which a list of proposed changes to the group is approved or refused as a
 * whole. The proposal is copied into the card and laid out once, with one numbered frame for each
 * action, so the person reads everything that a single answer will cover. Both buttons lead to one
 * method that hands the answer to the shared decision flow, and refreshes only lock or free them
 * and update the error line.
 */
#include "scheda_proposta.h"

#include "app_stato/app_stato.h"
#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"
#include "core/motore/descrivi_azione.h"
#include "testi_scritture.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace serrapasso {

SchedaProposta::SchedaProposta(AppStato& app, GruppoApp& gruppo, Proposta proposta, QWidget* genitore)
    : SchedaDecisione(app, gruppo, QStringLiteral("proposta"), genitore)
    , m_proposta(std::move(proposta))
{
    // Layout comes first, because the refresh uses both buttons without checking that they exist.
    _costruisci();
    _aggiorna();
}

void SchedaProposta::_costruisci()
{
    const Proposta& p = m_proposta;
    const GruppoApp* g = _gruppo();
    // Null when the group is gone or has no engine. The host name and the actions below then fall
    // back to what the proposal itself carries.
    const Stato* stato = g && g->motore ? &g->motore->stato() : nullptr;
    const QString host =
        testoSemplice(p.hostNome.isEmpty() && stato ? nomeHost(*stato, p.host) : p.hostNome, 80);

    _intestazione(QStringLiteral("Proposta di Claude"));
    m_colonna->addWidget(
        _etichetta(QStringLiteral("proposta.titolo"), QStringLiteral("Modifiche al gruppo"), "titolo"));
    m_colonna->addWidget(
        _etichetta(QStringLiteral("proposta.sottotitolo"), QStringLiteral("proposte da Claude su ") + host));
    _riga(QStringLiteral("proposta.motivo"), QStringLiteral("info"), QStringLiteral("Motivo"),
          testoSemplice(p.motivo, 2000));
    _riga(QStringLiteral("proposta.sessione"), QStringLiteral("computer"), QStringLiteral("Sessione"),
          testoSemplice(p.etichetta, 120));

    int posizione = 0;
    // The actions are JSON, so their shape is checked before the loop; anything but an array lists
    // no action.
    if (p.azioni.is_array())
        for (const Json& azione : p.azioni) {
            // Raised before use, so the first action is number 1 both in its badge and in its
            // object name.
            ++posizione;
            auto* carta = new QFrame(m_corpo);
            carta->setObjectName(QStringLiteral("proposta.azione.") + QString::number(posizione));
            carta->setProperty("ruolo", QStringLiteral("contenitore"));
            auto* riga = new QHBoxLayout(carta);
            QLabel* numero = _etichetta(QString(), QString::number(posizione), "distintivo", carta);
            numero->setAlignment(Qt::AlignCenter);
            // Keeps a number of several digits on one line inside its narrow badge.
            numero->setWordWrap(false);
            riga->addWidget(numero, 0, Qt::AlignTop);
            // Describing an action needs the group's state; without it only the action's own
            // "tipo" is shown.
            const QString descrizione =
                stato ? descriviAzione(azione, *stato) : testoSemplice(membro(azione, "tipo"));
            // The text carries the same object name in every frame; the numbered name of the frame
            // around it tells them apart. The stretch of 1 gives the text all the width the badge
            // leaves.
            riga->addWidget(_etichetta(QStringLiteral("proposta.azione.testo"),
                                       testoSemplice(descrizione, 500), nullptr, carta),
                            1);
            m_colonna->addWidget(carta);
        }
    // Written once, from the deadline, with no countdown: this card starts no timer, and its
    // buttons depend on the busy flag alone.
    m_colonna->addWidget(
        _etichetta(QStringLiteral("proposta.validita"), testoValidita(p.scade), "sottotitolo"));

    m_approva = _bottone(QStringLiteral("proposta.approva"), QStringLiteral("conferma"),
                         QStringLiteral("Approva"), QStringLiteral("pieno"));
    connect(m_approva, &QPushButton::clicked, this, [this] { _scegli(true); });
    m_rifiuta = _bottone(QStringLiteral("proposta.rifiuta"), QStringLiteral("blocca"),
                         QStringLiteral("Rifiuta"), QStringLiteral("contorno"), QStringLiteral("errore"));
    connect(m_rifiuta, &QPushButton::clicked, this, [this] { _scegli(false); });
    _lineaErrore();
}

void SchedaProposta::_aggiorna()
{
    // Both answers lock together, so an approval and a refusal cannot be in progress at once.
    m_approva->setEnabled(!m_occupata);
    m_rifiuta->setEnabled(!m_occupata);
    _aggiornaErrore();
}

void SchedaProposta::_scegli(bool approva)
{
    const QString id = m_proposta.id;
    // The id and the answer are copied into the decision, which may finish after the card is gone.
    // The second function tells whether the proposal still waits, and with it whether a failed
    // answer leaves the card open.
    _decidi([app = &m_app, id, approva]() { return app->decidiProposta(id, approva); },
            [this, id] { return _gruppo()->motore && _gruppo()->motore->proposte().contiene(id); });
}

} // namespace serrapasso
