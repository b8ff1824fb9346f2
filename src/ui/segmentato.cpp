/*
 * Keeps a row of checkable buttons in step with a list of values. A button's id in the group is
 * its value's index in m_valori, and lookups in both directions rest on that match. Segments are
 * only ever appended, so an id stays valid once given.
 */
#include "segmentato.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace serrapasso {

Segmentato::Segmentato(const QString& nome, QWidget* genitore)
    : QWidget(genitore)
    , m_gruppo(new QButtonGroup(this))
    , m_riga(new QHBoxLayout(this))
{
    setObjectName(nome);
    m_gruppo->setExclusive(true);
    m_riga->setContentsMargins(0, 0, 0, 0);
    m_riga->setSpacing(0);
    connect(m_gruppo, &QButtonGroup::idClicked, this, [this](int i) { Q_EMIT scelto(m_valori.value(i)); });
}

void Segmentato::aggiungi(const QString& valore, const QString& testo, const QIcon& icona)
{
    auto* b = new QPushButton(icona, testo, this);
    b->setObjectName(objectName() + u'.' + valore);
    b->setCheckable(true);
    b->setProperty("ruolo", QStringLiteral("segmento"));
    // The ends are rounded, the joins straight: the style reads the position.
    b->setProperty("posizione", m_valori.isEmpty() ? QStringLiteral("primo") : QStringLiteral("ultimo"));
    // When a third value arrives, button 1 goes from "ultimo" to "mezzo"; when the second arrives,
    // button 0 has to stay "primo", hence the size check.
    if (QAbstractButton* prima = m_gruppo->button(static_cast<int>(m_valori.size()) - 1);
        prima && m_valori.size() >= 2)
        prima->setProperty("posizione", QStringLiteral("mezzo"));
    m_gruppo->addButton(b, static_cast<int>(m_valori.size()));
    m_valori.append(valore);
    m_riga->addWidget(b);
    if (m_valori.size() == 1)
        b->setChecked(true);
}

QString Segmentato::valore() const
{
    return m_valori.value(m_gruppo->checkedId());
}

void Segmentato::imposta(const QString& valore)
{
    // An unknown value gives index -1, which matches no button, so the selection stays as it was.
    if (QAbstractButton* b = m_gruppo->button(static_cast<int>(m_valori.indexOf(valore))))
        b->setChecked(true);
}

} // namespace serrapasso
