#pragma once

#include <QStyledItemDelegate>

namespace serrapasso {

// Draws a listed item as a row: its icon (a key, or a list when it has custom
// fields), the handle, the subtitle (three lines tall with fields) and the
// trailing menu button, which asks for the menu with `menu`.
class DelegatoChiavi : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const override;
    QSize sizeHint(const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const override;
    // Where the menu button of a row drawn in `riga` sits.
    static QRect rettangoloMenu(const QRect& riga);
    void impostaAttivo(bool attivo) { m_attivo = attivo; }

Q_SIGNALS:
    void menu(const QModelIndex& indice, const QPoint& dove);

protected:
    bool editorEvent(QEvent* evento, QAbstractItemModel* modello, const QStyleOptionViewItem& opzioni,
                     const QModelIndex& indice) override;

private:
    bool m_attivo = true;
};

} // namespace serrapasso
