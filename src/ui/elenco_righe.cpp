/*
 * Keeps a column of row widgets in step with a list of keys. Each call reuses the rows it knows by
 * key, makes the others, and retires those whose key is gone.
 */
#include "elenco_righe.h"

#include "riga_tre_linee.h"

#include <QVBoxLayout>

namespace serrapasso {

ElencoRighe::ElencoRighe(const QString& prefisso, QWidget* genitore)
    : QWidget(genitore)
    , m_prefisso(prefisso)
    , m_colonna(new QVBoxLayout(this))
{
    setObjectName(prefisso);
    m_colonna->setContentsMargins(0, 0, 0, 0);
    m_colonna->setSpacing(6);
}

QList<RigaTreLinee*> ElencoRighe::sincronizza(const QStringList& chiavi)
{
    QHash<QString, QPointer<RigaTreLinee>> restano;
    QList<RigaTreLinee*> righe;
    for (int i = 0; i < chiavi.size(); ++i) {
        const QString& chiave = chiavi.at(i);
        RigaTreLinee* riga = m_righe.value(chiave);
        // Null for a new key, and also for a row destroyed elsewhere, since the map holds
        // QPointers.
        if (!riga)
            riga = new RigaTreLinee(m_prefisso + u'.' + chiave, this);
        // In the list's order: taken out and put back where it belongs.
        m_colonna->removeWidget(riga);
        // Going from a, b, c to c, a: c moves to place 0, a to place 1, and b is left at the end
        // to be dropped.
        m_colonna->insertWidget(i, riga);
        riga->show();
        restano.insert(chiave, riga);
        righe.append(riga);
    }
    for (auto it = m_righe.cbegin(); it != m_righe.cend(); ++it)
        if (!restano.contains(it.key()) && it.value()) {
            // deleteLater waits for the event loop; hiding takes the row off the screen now.
            it.value()->hide();
            it.value()->deleteLater();
        }
    m_righe = std::move(restano);
    setVisible(!chiavi.isEmpty());
    return righe;
}

} // namespace serrapasso
