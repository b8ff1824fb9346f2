#pragma once

#include <QStyledItemDelegate>

namespace serrapasso {

// A history record as a compact entry: its icon, the first line (elided)
// and the time under it, with a thin divider below.
class DelegatoStorico : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const override;
    QSize sizeHint(const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const override;
};

} // namespace serrapasso
