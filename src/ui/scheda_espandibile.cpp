/*
 * A tool button acts as the header of a framed card, and one method keeps its check mark, its
 * arrow and the visibility of the content below it in step. The constructor takes over the content
 * widget by reparenting it, and leaves the card closed.
 */
#include "scheda_espandibile.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace serrapasso {

SchedaEspandibile::SchedaEspandibile(const QString& nome, const QString& titolo, QWidget* contenuto,
                                     QWidget* genitore)
    : QFrame(genitore)
    , m_testa(new QToolButton(this))
    , m_contenuto(contenuto)
{
    setObjectName(nome);
    setProperty("ruolo", QStringLiteral("contenitore"));
    m_testa->setObjectName(nome + QStringLiteral(".apri"));
    m_testa->setText(titolo);
    m_testa->setCheckable(true);
    m_testa->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_testa->setAutoRaise(true);
    m_contenuto->setParent(this);
    auto* colonna = new QVBoxLayout(this);
    colonna->addWidget(m_testa);
    colonna->addWidget(m_contenuto);
    // clicked fires after the button has toggled itself, so su is already the wanted state.
    // setChecked in apri does not emit clicked, so this cannot loop.
    connect(m_testa, &QToolButton::clicked, this, [this](bool su) { apri(su); });
    apri(false);
}

bool SchedaEspandibile::aperta() const
{
    // Asks about visibility relative to the card, so an open card still counts as open while its
    // page is hidden.
    return m_contenuto->isVisibleTo(this);
}

void SchedaEspandibile::apri(bool aperta)
{
    m_testa->setChecked(aperta);
    m_testa->setArrowType(aperta ? Qt::DownArrow : Qt::RightArrow);
    m_contenuto->setVisible(aperta);
}

} // namespace serrapasso
