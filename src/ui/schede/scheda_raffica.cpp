/*
 * Puts several waiting requests on one card and sends a single decision for those still checked.
 * The constructor builds the widgets once; after that _aggiorna sets which boxes and buttons are
 * enabled, and toggling a box leads back to it. m_richieste and m_spunte run in parallel: position
 * i in one belongs to position i in the other. A button press goes to _scegli, which takes the ids
 * from scelte() and hands the work to _decidi of the base class.
 */
#include "scheda_raffica.h"

#include "app_stato/app_stato.h"
#include "app_stato/nomi_visibili.h"
#include "app_stato/raffiche.h"
#include "app_stato/testo_semplice.h"
#include "core/stato/modi.h"
#include "scelte_richiesta.h"
#include "ui/icone.h"

#include <algorithm>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

const Scelta unaVolta{QStringLiteral("una-volta"), std::nullopt};

// Relies on sceltaNotifica knowing the id sessione-30, because its result is dereferenced
// directly.
Scelta trentaMinuti()
{
    return sceltaNotifica(QStringLiteral("sessione-30"))->scelta;
}

} // namespace

// The list must hold at least one request, since _costruisci reads its front. m_t is a reference
// into testi, so the texts must outlive the card. _aggiorna runs last because it works on the
// boxes that _costruisci creates.
SchedaRaffica::SchedaRaffica(AppStato& app, GruppoApp& gruppo, QList<RichiestaInArrivo> richieste,
                             const Testi& testi, QWidget* genitore)
    : SchedaDecisione(app, gruppo, QStringLiteral("raffica"), genitore)
    , m_richieste(std::move(richieste))
    , m_t(testi.raffica)
{
    _costruisci(testi);
    _aggiorna();
}

void SchedaRaffica::_costruisci(const Testi& testi)
{
    QVBoxLayout* colonna = m_colonna;
    const GruppoApp* g = _gruppo();
    const Stato* stato = g && g->motore ? &g->motore->stato() : nullptr;
    const RichiestaInArrivo& prima = m_richieste.front();
    // The name carried by the first request wins; the group's state is asked for one only when
    // that name is empty and an engine is present.
    const QString host =
        testoSemplice(prima.hostNome.isEmpty() && stato ? nomeHost(*stato, prima.host) : prima.hostNome, 80);

    _intestazione(m_t.barra, testi.indietro);
    colonna->addWidget(_etichetta(QStringLiteral("raffica.titolo"),
                                  QString::number(m_richieste.size()) + m_t.richiesteDa + host, "titolo"));
    _riga(QStringLiteral("raffica.sessione"), QStringLiteral("computer"), m_t.sessione,
          testoSemplice(prima.etichetta, 120));
    // The countdown shows the earliest expiry of the burst: with requests ending at 1000, 940 and
    // 1010 it counts to 940. The later ones stay decidable after that, because _aggiorna checks
    // each request on its own.
    qint64 scade = prima.scade;
    for (const RichiestaInArrivo& r : std::as_const(m_richieste))
        scade = std::min(scade, r.scade);
    _scadenza(QStringLiteral("raffica.scade"), m_t.scadeFra, scade, m_t.scaduta);
    colonna->addWidget(_etichetta(QStringLiteral("raffica.spiega"), m_t.spiega, "sottotitolo"));

    for (qsizetype i = 0; i < m_richieste.size(); ++i) {
        const RichiestaInArrivo& r = m_richieste.at(i);
        auto* carta = new QFrame(m_corpo);
        carta->setObjectName(QStringLiteral("raffica.richiesta.") + QString::number(i));
        carta->setProperty("ruolo", QStringLiteral("contenitore"));
        auto* dentro = new QVBoxLayout(carta);
        const QString voce = r.soloNomi()
                                 ? testi.richiesta.elencoNomi
                                 : QStringLiteral("«") +
                                       testoSemplice(r.voceTrovata ? r.voceTrovata->nome : r.voce, 120) +
                                       QStringLiteral("»");
        auto* spunta = new QCheckBox(voce, carta);
        spunta->setObjectName(QStringLiteral("raffica.scelta.") + QString::number(i));
        // Checked before the signal is connected. A toggled signal at this point would run
        // _aggiorna, which indexes m_spunte for each request while the list is still being filled.
        spunta->setChecked(true);
        connect(spunta, &QCheckBox::toggled, this, [this] { _aggiorna(); });
        m_spunte.append(spunta);
        dentro->addWidget(spunta);
        dentro->addWidget(_etichetta(QString(), testoSemplice(r.motivo, 2000), nullptr, carta));
        dentro->addWidget(
            _etichetta(QString(),
                       testi.richiesta.campi + QStringLiteral(": ") +
                           testoSemplice(testoCampi(r.campi, r.voceTrovata, testi.richiesta), 500),
                       "sottotitolo", carta));
        // A request with an error keeps its check box, so it can still be refused together with
        // the others. Its limit is not shown, as the error takes that place.
        if (r.errore) {
            QLabel* errore =
                _etichetta(QString(), m_t.soloRifiutare + testoSemplice(*r.errore, 300), nullptr, carta);
            errore->setProperty("tipo", QStringLiteral("errore"));
            dentro->addWidget(errore);
        } else if (r.limite) {
            dentro->addWidget(_etichetta(QString(), testi.richiesta.limite + QStringLiteral(": ") + *r.limite,
                                         "sottotitolo", carta));
        }
        colonna->addWidget(carta);
    }

    m_unaVolta = _bottone(QStringLiteral("raffica.una-volta"), QStringLiteral("una-volta"), m_t.unaVolta,
                          QStringLiteral("pieno"));
    m_unaVolta->setDefault(true);
    connect(m_unaVolta, &QPushButton::clicked, this, [this] { _scegli(unaVolta); });
    m_trenta = _bottone(QStringLiteral("raffica.sessione-30"), QStringLiteral("storico"), m_t.sessione30,
                        QStringLiteral("tonale"));
    connect(m_trenta, &QPushButton::clicked, this, [this] { _scegli(trentaMinuti()); });
    m_rifiuta = _bottone(QStringLiteral("raffica.rifiuta"), QStringLiteral("blocca"), m_t.rifiuta,
                         QStringLiteral("contorno"), QStringLiteral("errore"));
    connect(m_rifiuta, &QPushButton::clicked, this, [this] {
        _scegli(Scelta{QString(modo::rifiuta), std::nullopt});
    });
    _lineaErrore();
}

QStringList SchedaRaffica::scelte() const
{
    QStringList ids;
    for (qsizetype i = 0; i < m_richieste.size(); ++i)
        if (m_spunte.at(i)->isChecked())
            ids.append(m_richieste.at(i).id);
    return ids;
}

// Looks at the checked requests only. With tutte set, each of them must admit the choice; without
// it, one is enough. If two of three checked requests admit it, una is true and ogni false, so the
// answer is false with tutte and true without. With nothing checked, una stays false and so does
// the answer.
bool SchedaRaffica::_ammessaDaTutte(const Scelta& scelta, bool tutte) const
{
    const qint64 adesso = m_app.protocollo().adesso();
    bool una = false;
    bool ogni = true;
    for (qsizetype i = 0; i < m_richieste.size(); ++i) {
        if (!m_spunte.at(i)->isChecked())
            continue;
        const bool si = ammette(m_richieste.at(i), scelta, adesso);
        una = una || si;
        ogni = ogni && si;
    }
    return tutte ? una && ogni : una;
}

void SchedaRaffica::_aggiorna()
{
    _aggiornaScadenza();
    const qint64 adesso = m_app.protocollo().adesso();
    // An expired request can no longer be decided: unchecked and off.
    for (qsizetype i = 0; i < m_richieste.size(); ++i)
        if (m_richieste.at(i).scade <= adesso && m_spunte.at(i)->isEnabled()) {
            // Unchecking emits toggled and so enters _aggiorna again before the box is disabled.
            // The nested call finds it already unchecked, emits nothing more for it and disables
            // it, so the recursion ends.
            m_spunte.at(i)->setChecked(false);
            m_spunte.at(i)->setEnabled(false);
        }
    const bool qualcuna = !scelte().isEmpty() && !m_occupata;
    if (m_unaVolta) {
        // Once is offered when at least one checked request admits it, thirty minutes only when
        // all of them do. A refusal needs just a checked request.
        m_unaVolta->setEnabled(qualcuna && _ammessaDaTutte(unaVolta, false));
        m_trenta->setEnabled(qualcuna && _ammessaDaTutte(trentaMinuti(), true));
        m_rifiuta->setEnabled(qualcuna);
    }
    // Done with an attribute and not with setEnabled, because the loop above reads isEnabled as
    // "not yet expired": enabling the boxes again after a decision would bring expired requests
    // back.
    for (QCheckBox* spunta : std::as_const(m_spunte))
        spunta->setAttribute(Qt::WA_TransparentForMouseEvents, m_occupata);
    _aggiornaErrore();
}

void SchedaRaffica::_scegli(Scelta scelta)
{
    const QStringList ids = scelte();
    if (ids.isEmpty())
        return;
    // The lambda captures nothing and takes all it needs as parameters: a coroutine copies its
    // parameters into its own frame, while captures would stay in the closure and could be gone
    // after a suspension. The result is true as soon as one request was decided.
    auto decidi = [](AppStato* app, QStringList tutte, Scelta s) -> QCoro::Task<bool> {
        const QStringList decise = co_await app->decidiTutte(std::move(tutte), std::move(s));
        co_return !decise.isEmpty();
    };
    // The ids are fixed at the press, so both callbacks speak of the same requests even if boxes
    // change later. The second one tells whether any of them is still waiting in the engine.
    _decidi([decidi, app = &m_app, ids, scelta] { return decidi(app, ids, scelta); },
            [this, ids] {
                const GruppoApp* g = _gruppo();
                return g && g->motore && std::any_of(ids.cbegin(), ids.cend(), [g](const QString& id) {
                           return g->motore->richieste().contiene(id);
                       });
            });
}

} // namespace serrapasso
