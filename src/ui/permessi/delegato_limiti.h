#pragma once

#include <QStyledItemDelegate>

namespace serrapasso {

// A limit row: the item's name and, on the right, a drop-down of the six
// limits (drawn, and a real one while editing). A stored value that is none
// of the six is an extra entry that cannot be chosen. Only a person's choice
// (`activated`) reaches the model: a redraw or a lost focus writes nothing.
class DelegatoLimiti : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const override;
    QSize sizeHint(const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const override;
    QWidget* createEditor(QWidget* genitore, const QStyleOptionViewItem& opzioni,
                          const QModelIndex& indice) const override;
    void setEditorData(QWidget* editor, const QModelIndex& indice) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* modello, const QModelIndex& indice) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& opzioni,
                              const QModelIndex& indice) const override;

    // Where the drop-down of a row drawn in `riga` sits.
    static QRect rettangoloScelta(const QRect& riga);
};

} // namespace serrapasso
