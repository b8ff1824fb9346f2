/*
 * Ties the tray icon and its menu to the application state. Menu actions and clicks leave as the
 * signals apri and esci, so the receiver decides what they do. The tooltip is computed again from
 * the state when the icon is shown and on relevant events, never adjusted by one, so it cannot
 * drift.
 */
#include "vassoio.h"

#include "app_stato/in_attesa.h"
#include "icone.h"

namespace serrapasso {

Vassoio::Vassoio(AppStato& app, QObject* genitore)
    : QObject(genitore)
    , m_app(app)
{
    QAction* apriVoce = m_menu.addAction(QStringLiteral("Apri Serrapasso"));
    apriVoce->setObjectName(QStringLiteral("vassoio.apri"));
    m_menu.addSeparator();
    QAction* esciVoce = m_menu.addAction(QStringLiteral("Esci"));
    esciVoce->setObjectName(QStringLiteral("vassoio.esci"));
    connect(apriVoce, &QAction::triggered, this, &Vassoio::apri);
    connect(esciVoce, &QAction::triggered, this, &Vassoio::esci);
    m_icona.setIcon(iconaApplicazione());
    m_icona.setContextMenu(&m_menu);
    m_icona.setToolTip(testoSuggerimento(0));
    connect(&m_icona, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason perche) {
        // Other reasons, such as the right click that opens the menu, are ignored. A double click
        // may report both of these, so a receiver of apri should tolerate repeats.
        if (perche == QSystemTrayIcon::Trigger || perche == QSystemTrayIcon::DoubleClick)
            Q_EMIT apri();
    });
    connect(&m_app, &AppStato::evento, this, [this](const EventoCondiviso& e) {
        // An event kind that changes what is waiting must be listed here, or the tooltip stays
        // stale until the next listed event.
        const bool conta =
            std::holds_alternative<EvRichiesta>(*e) || std::holds_alternative<EvGestita>(*e) ||
            std::holds_alternative<EvStore>(*e) || std::holds_alternative<EvStoreGestito>(*e) ||
            std::holds_alternative<EvStoreAutomatico>(*e) || std::holds_alternative<EvAmend>(*e) ||
            std::holds_alternative<EvAmendGestito>(*e) || std::holds_alternative<EvProposta>(*e) ||
            std::holds_alternative<EvPropostaGestita>(*e);
        if (conta)
            _riconta();
    });
}

bool Vassoio::disponibile()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Vassoio::mostra()
{
    _riconta();
    m_icona.show();
}

QString Vassoio::testoSuggerimento(int inAttesa)
{
    // Zero or less shows the bare name; 3 gives "Serrapasso · 3 in attesa".
    if (inAttesa < 1)
        return QStringLiteral("Serrapasso");
    return QStringLiteral("Serrapasso · ") + QString::number(inAttesa) + QStringLiteral(" in attesa");
}

void Vassoio::_riconta()
{
    m_icona.setToolTip(testoSuggerimento(inAttesaDelVassoio(m_app)));
}

} // namespace serrapasso
