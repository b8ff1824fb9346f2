/*
 * Builds the card on which a change to an existing item is approved or refused. The page is laid
 * out once from the card's own copy of the request: what changes, the new notes, who asks and why,
 * and the time left. Later refreshes, from the countdown or from a change of application state,
 * touch only the countdown, the buttons and the error line. Both buttons end in one method that
 * passes the answer to the shared decision flow.
 */
#include "scheda_amend.h"

#include "app_stato/app_stato.h"
#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"
#include "scelte_richiesta.h"
#include "testi_scritture.h"
#include "ui/chip.h"
#include "ui/scheda_espandibile.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace serrapasso {

// The request is kept by value, so the card still has its data after the item leaves the engine.
// The texts are kept by reference and must outlive the card; only the back label is copied.
SchedaAmend::SchedaAmend(AppStato& app, GruppoApp& gruppo, AmendInArrivo amend, const Testi& testi,
                         QWidget* genitore)
    : SchedaDecisione(app, gruppo, QStringLiteral("amend"), genitore)
    , m_amend(std::move(amend))
    , m_t(testi.amend)
    , m_indietro(testi.indietro)
{
    _costruisci();
    _aggiorna();
}

void SchedaAmend::_costruisci()
{
    const AmendInArrivo& a = m_amend;
    const GruppoApp* g = _gruppo();
    // The name sent with the request wins. The group's state is asked only when that name is empty
    // and an engine is there to ask; otherwise the name stays empty.
    const QString host = testoSemplice(
        a.hostNome.isEmpty() && g && g->motore ? nomeHost(g->motore->stato(), a.host) : a.hostNome, 80);

    // The tertiary colours set a change apart from a new item at a glance.
    QLabel* barra = _intestazione(m_t.barra, m_indietro);
    barra->setProperty("evidenza", QStringLiteral("contenitore-terziario"));
    m_colonna->addWidget(_etichetta(
        QStringLiteral("amend.titolo"),
        QStringLiteral("«") + testoSemplice(a.modifica.nome, 120) + QStringLiteral("»"), "titolo"));
    m_colonna->addWidget(_etichetta(QStringLiteral("amend.sottotitolo"), m_t.chiestaDa + host));
    if (const std::optional<QString> progetto = a.progetto())
        m_colonna->addWidget(
            new Chip(QStringLiteral("amend.progetto"), m_t.progetto + testoSemplice(*progetto, 60), m_corpo));
    _carta(QStringLiteral("amend.spiega"), QStringLiteral("modifica"), {m_t.spiega},
           QStringLiteral("contenitore"));

    const QString raccolta = testoRaccoltaAmend(a);
    // A request without a collection text gets no row, rather than a label with nothing beside it.
    if (!raccolta.isEmpty())
        _riga(QStringLiteral("amend.raccolta"), QStringLiteral("cartella"), m_t.raccolta, raccolta);
    _riga(QStringLiteral("amend.id"), QStringLiteral("chiave"), m_t.idVault,
          testoSemplice(a.modifica.idVault, 80));

    m_colonna->addWidget(_etichetta(QString(), m_t.cosaCambia, "titolo-riga"));
    for (int i = 0; i < a.differenze.size(); ++i) {
        const Differenza& d = a.differenze.at(i);
        // A field with a previous value gets the exchange icon, one without gets the add icon.
        _riga(QStringLiteral("amend.cambia.") + QString::number(i),
              d.prima ? QStringLiteral("scambia") : QStringLiteral("aggiungi"), testoSemplice(d.campo, 80),
              testoDifferenza(d, m_t));
    }
    if (a.modifica.note && !a.modifica.note->isEmpty()) {
        QLabel* note = _etichetta(QStringLiteral("amend.note.testo"), *a.modifica.note);
        auto* carta = new SchedaEspandibile(QStringLiteral("amend.note"), m_t.noteNuove, note, m_corpo);
        // The card starts closed by its own constructor; new notes are part of what is being
        // approved, so they are opened at once.
        carta->apri(true);
        m_colonna->addWidget(carta);
    }
    _riga(QStringLiteral("amend.motivo"), QStringLiteral("info"), m_t.motivo, testoSemplice(a.motivo, 2000));
    _riga(QStringLiteral("amend.sessione"), QStringLiteral("computer"), m_t.sessione,
          testoSemplice(a.sessione, 120));
    // Starts the timer before the buttons below exist. This is fine because a tick needs the event
    // loop, which runs only after the constructor has returned.
    _scadenza(QStringLiteral("amend.scade"), m_t.scadeFra, m_amend.scade, m_t.scaduta);
    if (a.errore)
        _carta(QStringLiteral("amend.errore"), QStringLiteral("avviso"),
               {testoSemplice(*a.errore, 500), m_t.soloRifiutare}, QStringLiteral("banner"),
               QStringLiteral("errore"));

    // Approval is offered only for a sealed request without an error whose item was found. In any
    // other case the button is not created and m_modifica stays null, while refusing remains
    // possible.
    if (a.sigillo && !a.errore && a.voceTrovata) {
        m_modifica = _bottone(QStringLiteral("amend.modifica"), QStringLiteral("impronta"), m_t.modifica,
                              QStringLiteral("pieno"), QStringLiteral("terziario"));
        connect(m_modifica, &QPushButton::clicked, this, [this] { _scegli(true); });
    }
    m_rifiuta = _bottone(QStringLiteral("amend.rifiuta"), QStringLiteral("blocca"), m_t.rifiuta,
                         QStringLiteral("contorno"), QStringLiteral("errore"));
    connect(m_rifiuta, &QPushButton::clicked, this, [this] { _scegli(false); });
    _lineaErrore();
}

void SchedaAmend::_aggiorna()
{
    _aggiornaScadenza();
    // Expired: nothing to decide any more, only the way back.
    const bool libera = !m_occupata && !_scaduta();
    // Null when approval was not offered; the refuse button exists in every case.
    if (m_modifica)
        m_modifica->setEnabled(libera);
    m_rifiuta->setEnabled(libera);
    _aggiornaErrore();
}

void SchedaAmend::_scegli(bool approva)
{
    const QString id = m_amend.id;
    // The decision leaves the card out of its captures because it can outlast it. The waiting
    // check reads the card's group without testing it, relying on _decidi to have done so first.
    _decidi([app = &m_app, id, approva]() { return app->decidiAmend(id, approva); },
            [this, id] { return _gruppo()->motore && _gruppo()->motore->amend().contiene(id); });
}

} // namespace serrapasso
