/*
 * Paints one history row from the model's roles and tells the view how tall a row is. Both methods
 * build on the same margin, the same reduced font and the same line spacings, so a layout change
 * in one must be matched in the other. The height does not depend on the index, which lets the
 * list treat its rows as uniform.
 */
#include "delegato_storico.h"

#include "modello_storico.h"
#include "ui/icone.h"

#include <QPainter>

namespace serrapasso {

namespace {

constexpr int margine = 8;
constexpr int lato = 20;

QFont piccolo(const QFont& base)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * 0.85);
    return f;
}

} // namespace

QSize DelegatoStorico::sizeHint(const QStyleOptionViewItem& opzioni, const QModelIndex&) const
{
    const int alto =
        QFontMetrics(opzioni.font).lineSpacing() + QFontMetrics(piccolo(opzioni.font)).lineSpacing();
    // The extra pixel is the divider's own line, under the bottom margin.
    return {200, alto + 2 * margine + 1};
}

void DelegatoStorico::paint(QPainter* p, const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const
{
    p->save();
    const QPalette& pal = opzioni.palette;
    const QRect r = opzioni.rect;
    if (opzioni.state & QStyle::State_Selected)
        p->fillRect(r, pal.color(QPalette::AlternateBase));
    if (opzioni.state & QStyle::State_HasFocus) {
        p->setPen(QPen(pal.color(QPalette::Highlight), 1));
        // drawRect paints one pixel past the width and height, so -1 keeps the right edge inside
        // and -2 also leaves the divider's line free.
        p->drawRect(r.adjusted(0, 0, -1, -2));
    }
    icon(indice.data(ModelloStorico::Icona).toString())
        .paint(p, QRect(r.left() + margine, r.top() + margine, lato, lato));
    const int x = r.left() + margine + lato + margine;
    // In a row 200 wide starting at 0, x is 36 and the text gets 199 - 8 - 36 = 155 pixels.
    const int larghezza = r.right() - margine - x;
    const QFontMetrics fm(opzioni.font);
    const QFont sotto = piccolo(opzioni.font);
    p->setFont(opzioni.font);
    p->setPen(pal.color(QPalette::Text));
    p->drawText(QRect(x, r.top() + margine, larghezza, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(indice.data(Qt::DisplayRole).toString(), Qt::ElideRight, larghezza));
    p->setFont(sotto);
    p->setPen(pal.color(QPalette::PlaceholderText));
    p->drawText(QRect(x, r.top() + margine + fm.lineSpacing(), larghezza, QFontMetrics(sotto).lineSpacing()),
                Qt::AlignLeft | Qt::AlignVCenter, indice.data(ModelloStorico::Seconda).toString());
    // The thin divider between entries.
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(r.left() + margine, r.bottom(), r.right() - margine, r.bottom());
    p->restore();
}

} // namespace serrapasso
