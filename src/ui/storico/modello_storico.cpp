/*
 * Turns the engine's records into finished rows and serves them to the view by role.
 */
#include "modello_storico.h"

namespace serrapasso {

namespace {

bool uguali(const RigaStorico& a, const RigaStorico& b)
{
    return a.icona == b.icona && a.prima == b.prima && a.seconda == b.seconda;
}

} // namespace

void ModelloStorico::imposta(const QList<Json>& storico)
{
    QList<RigaStorico> righe;
    righe.reserve(storico.size());
    for (auto it = storico.crbegin(); it != storico.crend(); ++it)
        righe.append(rigaStorico(*it));
    // The four-iterator form also compares lengths, so an added or removed record counts as a
    // change. Returning here avoids a reset, which would drop the view's selection and current
    // row.
    if (std::equal(righe.cbegin(), righe.cend(), m_righe.cbegin(), m_righe.cend(), uguali))
        return;
    beginResetModel();
    m_righe = std::move(righe);
    endResetModel();
}

int ModelloStorico::rowCount(const QModelIndex& genitore) const
{
    // A flat list: rows have no children.
    return genitore.isValid() ? 0 : static_cast<int>(m_righe.size());
}

QVariant ModelloStorico::data(const QModelIndex& indice, int ruolo) const
{
    if (!indice.isValid() || indice.row() >= m_righe.size())
        return {};
    const RigaStorico& r = m_righe.at(indice.row());
    switch (ruolo) {
    case Qt::DisplayRole:
    // The tooltip gives the whole first line, since the delegate may elide it.
    case Qt::ToolTipRole:
        return r.prima;
    case Qt::AccessibleTextRole:
        return r.seconda.isEmpty() ? r.prima : r.prima + QStringLiteral(", ") + r.seconda;
    case Seconda:
        return r.seconda;
    case Icona:
        return r.icona;
    default:
        return {};
    }
}

} // namespace serrapasso
