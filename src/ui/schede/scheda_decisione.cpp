/*
 * Provides the frame that the decision cards are built on: a fixed header over a scrolling column,
 * helpers that append rows, cards and buttons to it, a countdown, an error line and the flow of
 * one decision at a time. A derived card calls the helpers in the order it wants things to appear,
 * then refreshes itself. From then on, changes of application state and clock ticks come back to
 * it through _aggiorna. A decision ends either with the card free for another try or with chiusa.
 */
#include "scheda_decisione.h"

#include "app_stato/app_stato.h"
#include "scelte_richiesta.h"
#include "ui/avvia.h"
#include "ui/etichetta.h"
#include "ui/icone.h"
#include "ui/intestazione_pagina.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace serrapasso {

// Besides the plain pointer to the group, a weak reference to its segno is kept. It expires with
// the group, and _gruppo() relies on it to avoid handing out a dangling pointer.
SchedaDecisione::SchedaDecisione(AppStato& app, GruppoApp& gruppo, const QString& nome, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
    , m_gruppo(&gruppo)
    , m_presenza(gruppo.segno)
{
    setObjectName(nome);
    // Everything scrolls inside the card: a narrow or short window reaches every control.
    auto* scorre = new QScrollArea(this);
    scorre->setWidgetResizable(true);
    scorre->setFrameShape(QFrame::NoFrame);
    m_corpo = new QWidget(scorre);
    scorre->setWidget(m_corpo);
    m_fuori = new QVBoxLayout(this);
    m_fuori->setContentsMargins(0, 0, 0, 0);
    m_fuori->setSpacing(0);
    m_fuori->addWidget(scorre);
    m_colonna = new QVBoxLayout(m_corpo);
    m_colonna->setSpacing(8);
    // Signals arrive only once the derived card is whole.
    connect(&m_app, &AppStato::cambiato, this, [this] { _aggiorna(); });
}

const GruppoApp* SchedaDecisione::_gruppo() const
{
    return m_presenza.expired() ? nullptr : m_gruppo;
}

QLabel* SchedaDecisione::_intestazione(const QString& titolo, const QString& indietro)
{
    auto* testa = new IntestazionePagina(objectName(), titolo, indietro, this);
    // Put at index 0 of the outer layout, above the scroll area, so the title and the back control
    // stay in view while the column scrolls.
    m_fuori->insertWidget(0, testa);
    return testa->titolo();
}

QLabel* SchedaDecisione::_etichetta(const QString& nome, const QString& testo, const char* ruolo,
                                    QWidget* dove)
{
    // Only creates the label, in the scrolling body unless told otherwise; the caller still has to
    // add it to a layout.
    return etichetta(dove ? dove : m_corpo, nome, testo, ruolo);
}

QLabel* SchedaDecisione::_riga(const QString& nome, const QString& icona, const QString& testoEtichetta,
                               const QString& valore)
{
    auto* riga = new QWidget(m_corpo);
    auto* griglia = new QGridLayout(riga);
    griglia->setContentsMargins(0, 2, 0, 2);
    auto* simbolo = new QLabel(riga);
    simbolo->setPixmap(icon(icona).pixmap(20, 20));
    // The icon spans both rows, with the label and the value stacked beside it.
    griglia->addWidget(simbolo, 0, 0, 2, 1, Qt::AlignTop);
    griglia->addWidget(_etichetta(QString(), testoEtichetta, "sottotitolo", riga), 0, 1);
    QLabel* v = _etichetta(nome, valore, nullptr, riga);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    griglia->addWidget(v, 1, 1);
    griglia->setColumnStretch(1, 1);
    m_colonna->addWidget(riga);
    return v;
}

QFrame* SchedaDecisione::_carta(const QString& nome, const QString& icona, const QStringList& righe,
                                const QString& ruolo, const QString& tipo)
{
    auto* carta = new QFrame(m_corpo);
    carta->setObjectName(nome);
    carta->setProperty("ruolo", ruolo);
    if (!tipo.isEmpty())
        carta->setProperty("tipo", tipo);
    auto* griglia = new QGridLayout(carta);
    // Text goes in column 0 when there is no icon and moves to column 1 when there is one.
    int colonna = 0;
    if (!icona.isEmpty()) {
        auto* simbolo = new QLabel(carta);
        simbolo->setPixmap(icon(icona).pixmap(20, 20));
        griglia->addWidget(simbolo, 0, 0, static_cast<int>(righe.size()), 1, Qt::AlignTop);
        colonna = 1;
    }
    // Only the first line gets an object name, so names stay unique within the card.
    for (int i = 0; i < righe.size(); ++i)
        griglia->addWidget(
            _etichetta(i == 0 ? nome + QStringLiteral(".testo") : QString(), righe.at(i), nullptr, carta), i,
            colonna);
    griglia->setColumnStretch(colonna, 1);
    m_colonna->addWidget(carta);
    return carta;
}

QPushButton* SchedaDecisione::_bottone(const QString& nome, const QString& icona, const QString& testo,
                                       const QString& ruolo, const QString& tipo)
{
    auto* b = new QPushButton(icon(icona), testo, m_corpo);
    b->setObjectName(nome);
    b->setProperty("ruolo", ruolo);
    if (!tipo.isEmpty())
        b->setProperty("tipo", tipo);
    m_colonna->addWidget(b);
    return b;
}

void SchedaDecisione::_scadenza(const QString& nome, const QString& etichetta, qint64 scade,
                                const QString& scaduta)
{
    m_scade = _riga(nome, QStringLiteral("storico"), etichetta, QString());
    m_scadeAlle = scade;
    m_testoScaduta = scaduta;
    // Each tick calls the derived refresh, which has to call _aggiornaScadenza itself for the text
    // to move.
    m_orologio = new QTimer(this);
    m_orologio->setInterval(1000);
    connect(m_orologio, &QTimer::timeout, this, [this] { _aggiorna(); });
    m_orologio->start();
}

bool SchedaDecisione::_scaduta() const
{
    // Expired from the very second of the deadline: with a deadline of 100, a clock at 99 leaves
    // one second and at 100 nothing. A card that never called _scadenza has no label and never
    // expires.
    return m_scade && m_scadeAlle - m_app.protocollo().adesso() <= 0;
}

void SchedaDecisione::_aggiornaScadenza()
{
    if (!m_scade)
        return;
    const qint64 resta = m_scadeAlle - m_app.protocollo().adesso();
    m_scade->setText(resta > 0 ? testoScadenza(resta) : m_testoScaduta);
    m_scade->setProperty("tipo", resta > 0 ? QString() : QStringLiteral("errore"));
    // Nothing changes after zero, and the refresh making this call is the one that shows the
    // expired text, so the clock can rest.
    if (resta <= 0)
        m_orologio->stop();
}

void SchedaDecisione::_lineaErrore()
{
    m_stato = _etichetta(objectName() + QStringLiteral(".stato"), QString());
    m_stato->setProperty("tipo", QStringLiteral("errore"));
    m_colonna->addWidget(m_stato);
    m_colonna->addStretch();
}

void SchedaDecisione::_aggiornaErrore()
{
    if (!m_stato)
        return;
    // The error belongs to the application, not to this card, so the line follows whatever the
    // state currently holds.
    m_stato->setText(m_app.errore().value_or(QString()));
    m_stato->setVisible(m_app.errore().has_value());
}

// Runs one decision at a time; a call made while another is running is dropped. Success closes the
// card. So does a failure when the group is gone or the item no longer waits, since there is
// nothing left to retry.
void SchedaDecisione::_decidi(std::function<QCoro::Task<bool>()> decisione, std::function<bool()> inAttesa)
{
    if (m_occupata)
        return;
    // Set before the refresh, so that the controls are disabled before the decision starts.
    m_occupata = true;
    _aggiorna();
    // The lambda captures nothing and takes all it needs as parameters. These are stored in the
    // coroutine's frame, whereas captures would live in the lambda object, which is gone once
    // _decidi returns.
    auto flusso = [](QPointer<SchedaDecisione> io, std::function<QCoro::Task<bool>()> d,
                     std::function<bool()> resta) -> QCoro::Task<> {
        const bool fatto = co_await d();
        // The card may have been destroyed during the wait; past this point its members are used.
        if (!io)
            co_return;
        io->m_occupata = false;
        // The order of the tests matters: the waiting check supplied by the cards dereferences the
        // group, so the group must be known to live first.
        if (!fatto && io->_gruppo() && resta()) {
            io->_aggiorna();
            co_return;
        }
        Q_EMIT io->chiusa();
    };
    avvia(this, flusso(this, std::move(decisione), std::move(inAttesa)), [this](const QString& e) {
        // Freed before the error is set, so a refresh that follows from it finds the controls
        // usable again.
        m_occupata = false;
        m_app.impostaErrore(e);
    });
}

} // namespace serrapasso
