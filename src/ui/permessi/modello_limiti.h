#pragma once

#include "vista_permessi.h"

#include <QAbstractListModel>

namespace serrapasso {

// "Limite per chiave": one row per item with its limit. Only a titolare may
// choose; a choice is announced with `scelto` and changes nothing here: the
// ledger entry, once folded, comes back through `imposta`.
class ModelloLimiti : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Ruoli
    {
        Valore = Qt::UserRole + 1, // as stored
        Testo,                     // as shown
    };

    using QAbstractListModel::QAbstractListModel;

    // The same rows again change nothing, so an open selector stays open.
    void imposta(QList<RigaLimite> righe, bool titolare);
    bool titolare() const { return m_titolare; }

    int rowCount(const QModelIndex& genitore = {}) const override;
    QVariant data(const QModelIndex& indice, int ruolo) const override;
    Qt::ItemFlags flags(const QModelIndex& indice) const override;
    // A choice of one of the six values other than the current one.
    bool setData(const QModelIndex& indice, const QVariant& valore, int ruolo) override;

Q_SIGNALS:
    void scelto(const QString& voce, const QString& valore);

private:
    QList<RigaLimite> m_righe;
    bool m_titolare = false;
};

} // namespace serrapasso
