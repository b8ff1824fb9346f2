#pragma once

#include "core/proto/json.h"
#include "vista_storico.h"

#include <QAbstractListModel>
#include <QList>

namespace serrapasso {

// The group's history, newest first, each record's two lines computed once.
class ModelloStorico : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Ruoli
    {
        Seconda = Qt::UserRole + 1,
        Icona,
    };

    using QAbstractListModel::QAbstractListModel;

    // The engine's records, oldest first. Unchanged records keep the view as it is.
    void imposta(const QList<Json>& storico);
    int rowCount(const QModelIndex& genitore = {}) const override;
    QVariant data(const QModelIndex& indice, int ruolo) const override;

private:
    QList<RigaStorico> m_righe;
};

} // namespace serrapasso
