/*
 * Holds the limit rows for the view and keeps a choice apart from its effect. Rows change only in
 * imposta, which resets the model when the items or their order differ, and otherwise signals just
 * the rows that need it. setData checks a choice and emits scelto without storing it, so the row
 * keeps its old value until a later imposta brings the new one.
 */
#include "modello_limiti.h"

#include "app_stato/testo_semplice.h"

namespace serrapasso {

void ModelloLimiti::imposta(QList<RigaLimite> righe, bool titolare)
{
    // Sizes are compared first because this form of std::equal would read past the end of a
    // shorter list.
    const bool stesseVoci =
        righe.size() == m_righe.size() &&
        std::equal(righe.cbegin(), righe.cend(), m_righe.cbegin(),
                   [](const RigaLimite& a, const RigaLimite& b) { return a.voce == b.voce; });
    if (!stesseVoci) {
        beginResetModel();
        m_righe = std::move(righe);
        m_titolare = titolare;
        endResetModel();
        return;
    }
    // A new role signals each row even with equal values, since flags depends on it.
    const bool ruolo = titolare != m_titolare;
    m_titolare = titolare;
    for (int i = 0; i < m_righe.size(); ++i)
        if (ruolo || m_righe.at(i).valore != righe.at(i).valore) {
            m_righe[i].valore = righe.at(i).valore;
            Q_EMIT dataChanged(index(i), index(i));
        }
}

int ModelloLimiti::rowCount(const QModelIndex& genitore) const
{
    return genitore.isValid() ? 0 : static_cast<int>(m_righe.size());
}

QVariant ModelloLimiti::data(const QModelIndex& indice, int ruolo) const
{
    if (!indice.isValid() || indice.row() >= m_righe.size())
        return {};
    const RigaLimite& r = m_righe.at(indice.row());
    switch (ruolo) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return testoSemplice(r.voce, 160);
    case Qt::AccessibleTextRole:
        // An item X with "minuti:60" is read out as "X: fino a 1 ora".
        return QString(testoSemplice(r.voce, 160) + QStringLiteral(": ") + testoLimite(r.valore));
    case Valore:
        return r.valore;
    case Testo:
        return testoLimite(r.valore);
    default:
        return {};
    }
}

Qt::ItemFlags ModelloLimiti::flags(const QModelIndex& indice) const
{
    if (!indice.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_titolare)
        f |= Qt::ItemIsEditable;
    return f;
}

bool ModelloLimiti::setData(const QModelIndex& indice, const QVariant& valore, int ruolo)
{
    if (!m_titolare || ruolo != Valore || !indice.isValid() || indice.row() >= m_righe.size())
        return false;
    const QString v = valore.toString();
    const RigaLimite& r = m_righe.at(indice.row());
    if (!limiteNoto(v) || v == r.valore)
        return false;
    Q_EMIT scelto(r.voce, v);
    // True means the choice was announced, not that the row has changed.
    return true;
}

} // namespace serrapasso
