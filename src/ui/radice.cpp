/*
 * Shows one of three kept pages in a stack, chosen from the phase of the application state. The
 * constructor builds the pages and ties `AppStato::cambiato` to a zero-interval timer, and the
 * timer's timeout runs `_ridisegna`. That method works everything out afresh from `m_app`: the
 * wanted page, the start-up page's busy bar or error, and whether a switch is due. It then emits
 * `ridisegnata`.
 */
#include "radice.h"

#include "app_stato/app_stato.h"
#include "configurazione/schermata_configurazione.h"
#include "home/home.h"
#include "icone.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace serrapasso {

Radice::Radice(AppStato& app, QWidget* genitore)
    : QWidget(genitore)
    , m_app(app)
    , m_pagine(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("radice"));
    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->addWidget(m_pagine);
    // `_paginaAvvio` also sets `m_occupato` and `m_erroreAvvio`, which `_ridisegna` uses on each
    // run, so it must come before the first redraw.
    m_avvio = _paginaAvvio();
    m_configurazione = new SchermataConfigurazione(m_app, this);
    m_home = new Home(m_app, this);
    // The slot looks up the test function when the signal arrives, so the application may set it
    // after this connection is made.
    connect(m_home, &Home::provaNotificheRichiesta, this, &Radice::provaNotifiche);
    m_pagine->addWidget(m_avvio);
    m_pagine->addWidget(m_configurazione);
    m_pagine->addWidget(m_home);

    // Starting a timer that is already pending only restarts it, so three `cambiato` in a row
    // still give one timeout.
    m_ridisegno.setSingleShot(true);
    m_ridisegno.setInterval(0);
    connect(&m_ridisegno, &QTimer::timeout, this, &Radice::_ridisegna);
    connect(&m_app, &AppStato::cambiato, &m_ridisegno, qOverload<>(&QTimer::start));
    // The first redraw is direct, without waiting for a change. The `ridisegnata` it emits comes
    // before the creator of this object can connect to it.
    _ridisegna();
}

QWidget* Radice::paginaAttuale() const
{
    return m_pagine->currentWidget();
}

QWidget* Radice::_paginaAvvio()
{
    auto* pagina = new QWidget(this);
    pagina->setObjectName(QStringLiteral("radice.avvio"));
    m_occupato = new QProgressBar(pagina);
    m_occupato->setObjectName(QStringLiteral("radice.avvio.occupato"));
    // An equal minimum and maximum of 0 makes Qt show a busy indicator with no percentage.
    m_occupato->setRange(0, 0);
    m_occupato->setTextVisible(false);
    m_occupato->setMaximumWidth(240);
    m_erroreAvvio = new QLabel(pagina);
    m_erroreAvvio->setObjectName(QStringLiteral("radice.avvio.errore"));
    m_erroreAvvio->setTextFormat(Qt::PlainText);
    m_erroreAvvio->setWordWrap(true);
    m_erroreAvvio->setAlignment(Qt::AlignCenter);
    m_erroreAvvio->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* simbolo = new QLabel(pagina);
    simbolo->setPixmap(iconaApplicazione().pixmap(72, 72));
    simbolo->setAlignment(Qt::AlignCenter);
    auto* colonna = new QVBoxLayout(pagina);
    colonna->setContentsMargins(24, 24, 24, 24);
    colonna->setSpacing(16);
    colonna->addStretch();
    colonna->addWidget(simbolo);
    colonna->addWidget(m_occupato, 0, Qt::AlignHCenter);
    colonna->addWidget(m_erroreAvvio);
    colonna->addStretch();
    return pagina;
}

void Radice::_ridisegna()
{
    QWidget* voluta = m_avvio;
    switch (m_app.fase()) {
    case Fase::avvio:
        voluta = m_avvio;
        break;
    case Fase::configurazione:
    case Fase::ingresso:
        voluta = m_configurazione;
        break;
    case Fase::pronto:
        voluta = m_home;
        break;
    }
    // A start-up that opened no group at all (no secure store, say) stays on
    // the first page, which then shows why.
    if (m_app.avviato() && m_app.gruppi().empty())
        voluta = m_avvio;
    const std::optional<QString>& errore = m_app.errore();
    // An error counts here only while the start-up page is the wanted one. The bar and the label
    // exclude each other, and the label is emptied as soon as the failure no longer applies.
    const bool fallito = voluta == m_avvio && errore.has_value();
    m_occupato->setVisible(!fallito);
    m_erroreAvvio->setVisible(fallito);
    m_erroreAvvio->setText(fallito ? *errore : QString());
    // Refreshed before the switch below, so the set-up screen does not appear with old content.
    if (voluta == m_configurazione)
        m_configurazione->aggiorna();
    if (m_pagine->currentWidget() != voluta) {
        // Back at the home from a set-up (a group added, or left before it was
        // made): the requests first, whatever section was open before.
        if (voluta == m_home && m_pagine->currentWidget() == m_configurazione)
            m_home->scegliSezione(0);
        // The switch comes after the section choice, which needs the page being left to be still
        // current.
        m_pagine->setCurrentWidget(voluta);
    }
    Q_EMIT ridisegnata();
}

} // namespace serrapasso
