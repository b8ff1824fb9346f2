/*
 * Lets a person decide one access request: once, for a chosen time, or not at all. The constructor
 * lays out what the request says and then the controls; from then on the choice lives in
 * m_soggetto and m_durata, and _aggiorna copies it onto the widgets. A click on a subject or
 * duration button changes one of these two fields and calls _aggiorna. The decision buttons build
 * a Scelta and pass it to _scegli, which runs it through _decidi of the base class. A request with
 * an error gets no approving controls, so their pointers stay null.
 */
#include "scheda_richiesta.h"

#include "app_stato/app_stato.h"
#include "app_stato/testo_semplice.h"
#include "scelte_richiesta.h"
#include "ui/avvia.h"
#include "ui/chip.h"
#include "ui/home/righe_in_attesa.h"
#include "ui/icone.h"
#include "ui/scheda_espandibile.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace serrapasso {

namespace {

// Gives the last part of a duration button's object name: 30 minutes makes richiesta.durata.30,
// and no limit makes richiesta.durata.sempre.
QString nomeDurata(std::optional<int> minuti)
{
    return minuti ? QString::number(*minuti) : QStringLiteral("sempre");
}

} // namespace

// m_t refers into testi, which must therefore outlive the card, while the text for the way back is
// kept in a member of its own. _aggiorna must follow _costruisci, as it writes to m_rifiuta
// without a check.
SchedaRichiesta::SchedaRichiesta(AppStato& app, GruppoApp& gruppo, RichiestaInArrivo richiesta,
                                 const Testi& testi, QWidget* genitore)
    : SchedaDecisione(app, gruppo, QStringLiteral("richiesta"), genitore)
    , m_richiesta(std::move(richiesta))
    , m_t(testi.richiesta)
    , m_indietro(testi.indietro)
{
    _costruisci();
    _aggiorna();
}

void SchedaRichiesta::_costruisci()
{
    const RichiestaInArrivo& r = m_richiesta;
    QVBoxLayout* colonna = m_colonna;
    const GruppoApp* g = _gruppo();
    const Stato* stato = g && g->motore ? &g->motore->stato() : nullptr;
    // Falls back to the name in the group's state only when the request brings none and an engine
    // is there to ask.
    const QString host =
        testoSemplice(r.hostNome.isEmpty() && stato ? nomeHost(*stato, r.host) : r.hostNome, 80);

    _intestazione(m_t.barra, m_indietro);
    // A request for names only has no single item to quote. Otherwise the name of the item found
    // is preferred, and what the request itself asked for is shown when none was found.
    const QString titolo = r.soloNomi()
                               ? m_t.elencoNomi
                               : QStringLiteral("«") +
                                     testoSemplice(r.voceTrovata ? r.voceTrovata->nome : r.voce, 120) +
                                     QStringLiteral("»");
    colonna->addWidget(_etichetta(QStringLiteral("richiesta.titolo"), titolo, "titolo"));
    colonna->addWidget(_etichetta(QStringLiteral("richiesta.sottotitolo"), m_t.chiestaDa + host));
    if (const std::optional<QString> progetto = r.progetto())
        colonna->addWidget(new Chip(QStringLiteral("richiesta.progetto"),
                                    m_t.progetto + testoSemplice(*progetto, 60), m_corpo));

    _riga(QStringLiteral("richiesta.motivo"), QStringLiteral("info"), m_t.motivo,
          testoSemplice(r.motivo, 2000));
    _riga(QStringLiteral("richiesta.sessione"), QStringLiteral("computer"), m_t.sessione,
          testoSemplice(r.etichetta, 120));
    _riga(QStringLiteral("richiesta.campi"), QStringLiteral("storico"), m_t.campi,
          testoSemplice(testoCampi(r.campi, r.voceTrovata, m_t), 2000));
    // Only the presence of the key matters here: the row shows a fixed text, not the key.
    if (r.tokenFirmaPub)
        _riga(QStringLiteral("richiesta.token"), QStringLiteral("chiave"), m_t.token, m_t.tokenValore);
    _scadenza(QStringLiteral("richiesta.scade"), m_t.scadeFra, r.scade, m_t.scaduta);

    if (r.soloNomi()) {
        qsizetype quanti = 0;
        if (r.voceTrovata)
            if (const QString* nomi = r.voceTrovata->campi.trova(QStringLiteral("nomi"))) {
                // The names arrive as JSON text inside one field, and the card needs just their
                // number: a list of three strings gives 3. A missing field, or text that is not an
                // array, gives 0.
                const Json lista = leggiJsonOScarta(nomi->toUtf8());
                quanti = lista.is_array() ? static_cast<qsizetype>(lista.size()) : 0;
            }
        auto* carta = new QFrame(m_corpo);
        carta->setObjectName(QStringLiteral("richiesta.catalogo"));
        carta->setProperty("ruolo", QStringLiteral("contenitore"));
        auto* dentro = new QVBoxLayout(carta);
        dentro->addWidget(_etichetta(QString(), m_t.soloNomi + QString::number(quanti) + m_t.soloNomiVoci,
                                     "titolo-riga", carta));
        dentro->addWidget(_etichetta(QString(), m_t.soloNomiTesto, nullptr, carta));
        colonna->addWidget(carta);
    }
    if (r.voceTrovata && r.voceTrovata->note && !r.voceTrovata->note->isEmpty()) {
        QLabel* note = _etichetta(QStringLiteral("richiesta.note.testo"), *r.voceTrovata->note);
        auto* carta = new SchedaEspandibile(QStringLiteral("richiesta.note"),
                                            r.nuovaVoce ? m_t.primaVolta : m_t.aCosaServe, note, m_corpo);
        // The notes of a new item are unfolded and highlighted from the start, so they are seen
        // before deciding; other notes wait for a click.
        carta->apri(r.nuovaVoce);
        if (r.nuovaVoce)
            carta->setProperty("evidenza", QStringLiteral("contenitore-terziario"));
        colonna->addWidget(carta);
    }
    if (r.errore)
        _carta(QStringLiteral("richiesta.errore"), QStringLiteral("avviso"),
               {testoSemplice(*r.errore, 500), m_t.soloRifiutare}, QStringLiteral("banner"),
               QStringLiteral("errore"));
    if (r.limite)
        _riga(QStringLiteral("richiesta.limite"), QStringLiteral("permessi"), m_t.limite, *r.limite);

    // With an error the request can only be refused, so none of these widgets is created.
    // _aggiorna takes a null m_unaVolta as the sign that the whole block is absent, so they must
    // be created together.
    if (!r.errore) {
        m_unaVolta = new QPushButton(icon(QStringLiteral("una-volta")), m_t.unaVolta, m_corpo);
        m_unaVolta->setObjectName(QStringLiteral("richiesta.una-volta"));
        m_unaVolta->setProperty("ruolo", QStringLiteral("pieno"));
        m_unaVolta->setDefault(true);
        connect(m_unaVolta, &QPushButton::clicked, this, [this] {
            _scegli(Scelta{QStringLiteral("una-volta"), std::nullopt});
        });
        colonna->addWidget(m_unaVolta);
        colonna->addWidget(_etichetta(QString(), m_t.oppure, "titolo-riga"));

        // A button group is exclusive by default, which keeps one subject checked at a time.
        auto* soggetti = new QButtonGroup(m_corpo);
        auto* scelta = new QHBoxLayout;
        m_sessione = new QPushButton(icon(QStringLiteral("computer")), m_t.questaSessione, m_corpo);
        m_token = new QPushButton(icon(QStringLiteral("chiave")), m_t.conToken, m_corpo);
        for (auto [b, nome] : {std::pair{m_sessione, "sessione"}, std::pair{m_token, "token"}}) {
            b->setObjectName(QStringLiteral("richiesta.soggetto.") + QLatin1String(nome));
            b->setCheckable(true);
            b->setProperty("ruolo", QStringLiteral("contorno"));
            soggetti->addButton(b);
            scelta->addWidget(b);
            const QString soggetto = QLatin1String(nome);
            // Listens to clicked, which setChecked does not emit, so the setChecked calls in
            // _aggiorna cannot come back here.
            connect(b, &QAbstractButton::clicked, this, [this, soggetto] {
                m_soggetto = soggetto;
                _aggiorna();
            });
        }
        scelta->addStretch();
        colonna->addLayout(scelta);
        m_spiega = _etichetta(QStringLiteral("richiesta.spiega"), QString(), "sottotitolo");
        colonna->addWidget(m_spiega);

        // Two rows of chips, so a narrow window keeps them all.
        auto* chip = new QGridLayout;
        // Each offered duration is stored at its own index, and _aggiorna later walks m_durate and
        // reads durateOfferte at the same index. Both must therefore have the same length, seven.
        for (std::size_t i = 0; i < durateOfferte.size(); ++i) {
            const std::optional<int> minuti = durateOfferte[i];
            auto* b = new QPushButton(etichettaDurata(minuti, m_t), m_corpo);
            b->setObjectName(QStringLiteral("richiesta.durata.") + nomeDurata(minuti));
            b->setCheckable(true);
            b->setProperty("ruolo", QStringLiteral("contorno"));
            // These buttons are in no group, so a click on the chosen one unchecks it. The call to
            // _aggiorna puts the check back and clears it on the others.
            connect(b, &QPushButton::clicked, this, [this, minuti] {
                m_durata = minuti;
                _aggiorna();
            });
            m_durate[i] = b;
            // Four to a row: index 3 lands in row 0, column 3, and index 5 in row 1, column 1.
            chip->addWidget(b, static_cast<int>(i / 4), static_cast<int>(i % 4));
        }
        colonna->addLayout(chip);
        // Created without text, because _aggiorna writes it from the current subject and duration.
        m_approva = new QPushButton(icon(QStringLiteral("storico")), QString(), m_corpo);
        m_approva->setObjectName(QStringLiteral("richiesta.approva"));
        m_approva->setProperty("ruolo", QStringLiteral("tonale"));
        // Reads both fields at the moment of the press, so it sends the choice shown on the
        // button.
        connect(m_approva, &QPushButton::clicked, this,
                [this] { _scegli(sceltaDurevole(m_soggetto, m_durata)); });
        colonna->addWidget(m_approva);
    }
    // Outside the block above, so that a request with an error can still be refused.
    m_rifiuta = _bottone(QStringLiteral("richiesta.rifiuta"), QStringLiteral("blocca"), m_t.rifiuta,
                         QStringLiteral("contorno"), QStringLiteral("errore"));
    connect(m_rifiuta, &QPushButton::clicked, this, [this] {
        _scegli(Scelta{QStringLiteral("rifiuta"), std::nullopt});
    });
    _lineaErrore();
}

// Brings every control in line with the time, the current choice and whether a decision is
// running. It is safe to repeat, as it changes neither m_soggetto nor m_durata.
void SchedaRichiesta::_aggiorna()
{
    const qint64 adesso = m_app.protocollo().adesso();
    _aggiornaScadenza();
    // Expired: every decision is off, as if busy for good; only the way back stays.
    const Controlli c =
        controlliAbilitati(m_richiesta, adesso, m_soggetto, m_durata, m_occupata || _scaduta());
    if (m_unaVolta) {
        m_unaVolta->setEnabled(c.unaVolta);
        m_sessione->setEnabled(!_scaduta());
        m_token->setEnabled(!_scaduta());
        // Signals are held back while the checks are set from code, so that showing the state is
        // not reported as a change of it.
        const QSignalBlocker b1(m_sessione);
        const QSignalBlocker b2(m_token);
        m_sessione->setChecked(m_soggetto == QLatin1String("sessione"));
        m_token->setChecked(m_soggetto == QLatin1String("token"));
        m_spiega->setText(m_soggetto == QLatin1String("token") ? m_t.spiegaToken : m_t.spiegaSessione);
        for (std::size_t i = 0; i < m_durate.size(); ++i) {
            const QSignalBlocker b(m_durate[i]);
            // A duration can be chosen only if controlliAbilitati allows it and the request has
            // not expired.
            m_durate[i]->setEnabled(c.durate[i] && !_scaduta());
            m_durate[i]->setChecked(durateOfferte[i] == m_durata);
        }
        m_approva->setEnabled(c.approva);
        // The button spells out the whole choice, duration first and then subject, so the text
        // changes with each click above.
        m_approva->setText(m_t.approva + etichettaDurata(m_durata, m_t) + QStringLiteral(" · ") +
                           (m_soggetto == QLatin1String("token") ? m_t.conToken : m_t.questaSessione));
    }
    m_rifiuta->setEnabled(c.rifiuta);
    _aggiornaErrore();
}

// Copies the id and the choice into the callbacks, so the running decision does not depend on
// later clicks. The second callback tells whether the request is still waiting in the engine.
void SchedaRichiesta::_scegli(Scelta scelta)
{
    const QString id = m_richiesta.id;
    _decidi([app = &m_app, id, scelta]() { return app->decidi(id, scelta); },
            [this, id] { return _gruppo()->motore && _gruppo()->motore->richieste().contiene(id); });
}

} // namespace serrapasso
