/*
 * Lays out a back button and a stretching title in one row, naming them after the page. The header
 * stores no navigator: at each click it climbs its parents and asks the nearest Navigatore to go
 * back, so it can be built before its page is pushed. With no navigator above, the click does
 * nothing.
 */
#include "intestazione_pagina.h"

#include "etichetta.h"
#include "icone.h"
#include "navigatore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace serrapasso {

IntestazionePagina::IntestazionePagina(const QString& pagina, const QString& titolo,
                                       const QString& testoIndietro, QWidget* genitore)
    : QWidget(genitore)
    , m_indietro(new QToolButton(this))
{
    setObjectName(pagina + QStringLiteral(".intestazione"));
    auto* riga = new QHBoxLayout(this);
    riga->setContentsMargins(4, 4, 8, 4);
    m_indietro->setObjectName(pagina + QStringLiteral(".indietro"));
    m_indietro->setIcon(icon(QStringLiteral("indietro")));
    m_indietro->setAutoRaise(true);
    m_indietro->setToolTip(testoIndietro);
    m_indietro->setAccessibleName(testoIndietro);
    riga->addWidget(m_indietro);
    m_titolo = etichetta(this, pagina + QStringLiteral(".barra"), titolo, "sottotitolo");
    riga->addWidget(m_titolo, 1);
    // The navigator holding the page, if any, pops it.
    connect(m_indietro, &QToolButton::clicked, this, [this] {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* navigatore = qobject_cast<Navigatore*>(w)) {
                navigatore->indietro();
                // The popped page goes through deleteLater, so a header inside it still exists
                // when the call returns here.
                return;
            }
    });
}

} // namespace serrapasso
