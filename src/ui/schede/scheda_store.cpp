/*
 * Shows what a session wants to save and lets a person save it once, save it and allow more for
 * some minutes, or refuse. The constructor fills the card from m_store, then _aggiorna sets the
 * state of the buttons. The chosen minutes live in m_minuti: a click on a duration button changes
 * it and calls _aggiorna, which rewrites the long save button. Each decision goes through _scegli
 * to _decidi of the base class.
 */
#include "scheda_store.h"

#include "app_stato/app_stato.h"
#include "app_stato/nomi_visibili.h"
#include "app_stato/testo_semplice.h"
#include "scelte_richiesta.h"
#include "testi_scritture.h"
#include "ui/bottone_a_capo.h"
#include "ui/chip.h"
#include "ui/icone.h"
#include "ui/scheda_espandibile.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace serrapasso {

// Keeps a reference into testi, so the texts must outlive the card. The widgets have to exist
// before _aggiorna, which uses m_rifiuta without a check.
SchedaStore::SchedaStore(AppStato& app, GruppoApp& gruppo, StoreInArrivo store, const Testi& testi,
                         QWidget* genitore)
    : SchedaDecisione(app, gruppo, QStringLiteral("store"), genitore)
    , m_store(std::move(store))
    , m_t(testi.store)
    , m_indietro(testi.indietro)
{
    _costruisci();
    _aggiorna();
}

void SchedaStore::_costruisci()
{
    const StoreInArrivo& s = m_store;
    const GruppoApp* g = _gruppo();
    // The name sent with the request comes first; the group's state is asked only when it is empty
    // and there is an engine.
    const QString host = testoSemplice(
        s.hostNome.isEmpty() && g && g->motore ? nomeHost(g->motore->stato(), s.host) : s.hostNome, 80);

    _intestazione(m_t.barra, m_indietro);
    m_colonna->addWidget(
        _etichetta(QStringLiteral("store.titolo"),
                   QStringLiteral("«") + testoSemplice(s.voce.nome, 120) + QStringLiteral("»"), "titolo"));
    m_colonna->addWidget(_etichetta(QStringLiteral("store.sottotitolo"), m_t.chiestoDa + host));
    if (const std::optional<QString> progetto = s.progetto())
        m_colonna->addWidget(
            new Chip(QStringLiteral("store.progetto"), m_t.progetto + testoSemplice(*progetto, 60), m_corpo));

    // When the collection used differs from the one asked for, the row names both.
    _riga(QStringLiteral("store.raccolta"), QStringLiteral("cartella"), m_t.raccolta,
          testoRaccoltaStore(s, m_t));
    if (s.nota)
        _carta(QStringLiteral("store.nota"), QStringLiteral("info"), {testoSemplice(*s.nota, 500)},
               QStringLiteral("contenitore"));
    _riga(QStringLiteral("store.tipo"), QStringLiteral("chiave"), m_t.tipo,
          s.voce.notaSicura() ? m_t.notaSicura : m_t.login);
    // Lists the hidden fields by name and size in bytes, so no value reaches the card.
    _riga(QStringLiteral("store.nascosti"), QStringLiteral("lucchetto"), m_t.nascosti,
          testoNascosti(s.voce, m_t));
    if (s.voce.utente)
        _riga(QStringLiteral("store.utente"), QStringLiteral("persona"), m_t.utente,
              testoSemplice(*s.voce.utente, 200));
    if (s.voce.uri)
        _riga(QStringLiteral("store.uri"), QStringLiteral("computer"), m_t.uri,
              testoSemplice(*s.voce.uri, 500));
    if (s.voce.limite)
        _riga(QStringLiteral("store.limite"), QStringLiteral("permessi"), m_t.limite,
              testoSemplice(*s.voce.limite, 200));
    _riga(QStringLiteral("store.motivo"), QStringLiteral("info"), m_t.motivo, testoSemplice(s.motivo, 2000));
    _riga(QStringLiteral("store.sessione"), QStringLiteral("computer"), m_t.sessione,
          testoSemplice(s.sessione, 120));
    _scadenza(QStringLiteral("store.scade"), m_t.scadeFra, m_store.scade, m_t.scaduta);
    // Missing and empty notes are treated alike: there is no section to unfold.
    if (s.voce.note && !s.voce.note->isEmpty()) {
        QLabel* note = _etichetta(QStringLiteral("store.note.testo"), *s.voce.note);
        m_colonna->addWidget(
            new SchedaEspandibile(QStringLiteral("store.note"), m_t.noteVoce, note, m_corpo));
    }
    _carta(QStringLiteral("store.sigillati"), QStringLiteral("lucchetto"), {m_t.sigillati},
           QStringLiteral("contenitore"));
    if (s.errore)
        _carta(QStringLiteral("store.errore"), QStringLiteral("avviso"),
               {testoSemplice(*s.errore, 500), m_t.soloRifiutare}, QStringLiteral("banner"),
               QStringLiteral("errore"));

    // Saving needs both a seal and a request without error. Otherwise m_salva, m_salvaPer and the
    // duration buttons stay null, and refusing is the one decision left.
    if (s.sigillo && !s.errore) {
        m_salva = _bottone(QStringLiteral("store.salva"), QStringLiteral("salva"), m_t.salva,
                           QStringLiteral("pieno"));
        // No minutes means that this one save is approved and nothing after it.
        connect(m_salva, &QPushButton::clicked, this, [this] { _scegli(true, std::nullopt); });
        m_colonna->addWidget(_etichetta(QString(), m_t.oppure, "titolo-riga"));
        m_colonna->addWidget(_etichetta(QStringLiteral("store.spiega"), m_t.spiega, "sottotitolo"));
        auto* chip = new QHBoxLayout;
        for (std::size_t i = 0; i < minutiOfferti.size(); ++i) {
            const int minuti = minutiOfferti[i];
            auto* b = new QPushButton(QString::number(minuti) + QStringLiteral(" min"), m_corpo);
            b->setObjectName(QStringLiteral("store.minuti.") + QString::number(minuti));
            b->setCheckable(true);
            b->setProperty("ruolo", QStringLiteral("contorno"));
            // The button toggles itself on a click, even when it was already the chosen one.
            // _aggiorna then sets the checks again from m_minuti, so exactly one stays checked.
            connect(b, &QPushButton::clicked, this, [this, minuti] {
                m_minuti = minuti;
                _aggiorna();
            });
            // m_chip takes its size from minutiOfferti, so a duration added there gets its place
            // here without further change.
            m_chip[i] = b;
            chip->addWidget(b);
        }
        chip->addStretch();
        m_colonna->addLayout(chip);
        // The longest sentence of the card: it wraps rather than widen a narrow window.
        m_salvaPer = new BottoneACapo(icon(QStringLiteral("impronta")), m_corpo);
        m_salvaPer->setObjectName(QStringLiteral("store.salva-per"));
        m_salvaPer->setProperty("ruolo", QStringLiteral("tonale"));
        m_colonna->addWidget(m_salvaPer);
        // m_minuti is read at the press, not when the connection is made, so the value sent is the
        // one in the button's text.
        connect(m_salvaPer, &QPushButton::clicked, this, [this] { _scegli(true, m_minuti); });
    }
    m_rifiuta = _bottone(QStringLiteral("store.rifiuta"), QStringLiteral("blocca"), m_t.rifiuta,
                         QStringLiteral("contorno"), QStringLiteral("errore"));
    connect(m_rifiuta, &QPushButton::clicked, this, [this] { _scegli(false, std::nullopt); });
    _lineaErrore();
}

// Can be called at any time after _costruisci: it derives the state of the buttons from
// m_occupata, the expiry and m_minuti, and changes none of them.
void SchedaStore::_aggiorna()
{
    _aggiornaScadenza();
    // Expired: nothing to decide any more, only the way back.
    const bool libera = !m_occupata && !_scaduta();
    // One test covers the whole saving block, since its widgets are created together or not at
    // all.
    if (m_salva) {
        m_salva->setEnabled(libera);
        m_salvaPer->setEnabled(libera);
        // The sentence is put together again on each call: after a click on 60 it holds 60 and the
        // collection really used, not the one first asked for.
        m_salvaPer->impostaTesto(m_t.salvaPer + QString::number(m_minuti) + m_t.salvaPerMezzo +
                                 testoSemplice(m_store.raccolta, 80) + m_t.salvaPerFine);
        for (std::size_t i = 0; i < m_chip.size(); ++i) {
            // Keeps the buttons from emitting toggled while their checks are set from code.
            const QSignalBlocker b(m_chip[i]);
            m_chip[i]->setEnabled(libera);
            m_chip[i]->setChecked(minutiOfferti[i] == m_minuti);
        }
    }
    m_rifiuta->setEnabled(libera);
    _aggiornaErrore();
}

// Three pairs reach this point: true without minutes saves once, true with minutes also lets the
// session go on, and false without minutes refuses. The id is copied into both callbacks, and the
// second tells whether the request is still waiting in the engine.
void SchedaStore::_scegli(bool approva, std::optional<int> minuti)
{
    const QString id = m_store.id;
    _decidi([app = &m_app, id, approva, minuti]() { return app->decidiStore(id, approva, minuti); },
            [this, id] { return _gruppo()->motore && _gruppo()->motore->store().contiene(id); });
}

} // namespace serrapasso
