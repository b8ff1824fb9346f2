#pragma once

#include "core/vault/voce.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>

namespace serrapasso {

// One listed item, with what the list shows and searches, computed once per sync.
struct RigaChiave
{
    QString id;
    QString nome;
    QString handle;
    QString sottotitolo; // collections · "N campi: a, b, c" · address
    bool conCampi = false;
    QString minuscolo; // the name in lower case: the list's order
    QString cercabile; // name, collections and field names, lower case, apart by U+001F
};

RigaChiave rigaChiave(const Voce& voce);

// The project items of a vault session (items of a collection; personal ones
// never), sorted by lower-cased name.
class ModelloChiavi : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Ruoli
    {
        Sottotitolo = Qt::UserRole + 1,
        ConCampi,
        Id,
        Nome,
    };

    using QAbstractListModel::QAbstractListModel;

    void imposta(const QList<Voce>& voci);
    const RigaChiave& riga(int i) const { return m_righe.at(i); }
    // The collections the listed items carry, sorted.
    const QStringList& raccolte() const { return m_raccolte; }
    int rowCount(const QModelIndex& genitore = {}) const override;
    QVariant data(const QModelIndex& indice, int ruolo) const override;

private:
    QList<RigaChiave> m_righe;
    QStringList m_raccolte;
};

// The list filtered by the search: the query, trimmed and lower case,
// contained in the name, a collection's name or a custom field's name.
class FiltroChiavi : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void cerca(const QString& testo);

protected:
    bool filterAcceptsRow(int riga, const QModelIndex& genitore) const override;

private:
    QString m_cerca;
};

} // namespace serrapasso
