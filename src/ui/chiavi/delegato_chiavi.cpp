/*
 * Paints each list row as a rounded card and turns a click on its trailing button into a signal.
 * Painting and hit testing both take the button's place from rettangoloMenu, so what is drawn is
 * what reacts. sizeHint and paint share the same margins and line counts, and must change together
 * or text will be cut.
 */
#include "delegato_chiavi.h"

#include "modello_chiavi.h"
#include "ui/icone.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace serrapasso {

namespace {

constexpr int margine = 12;
constexpr int lato = 24;
constexpr int spazio = 4; // between rows

} // namespace

// Takes the full row, gap included, and centres a 32 pixel square on the card. For a row 300 wide
// and 64 tall at 0,0 the card is 60 tall, its right edge is 299 and its centre 29, so the button
// starts at 255,13.
QRect DelegatoChiavi::rettangoloMenu(const QRect& riga)
{
    const QRect r = riga.adjusted(0, 0, 0, -spazio);
    return {r.right() - margine - 32, r.center().y() - 16, 32, 32};
}

QSize DelegatoChiavi::sizeHint(const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const
{
    // With a line spacing of 17, two lines need 34 + 24 + 4 = 62 pixels and three need 79.
    const QFontMetrics fm(opzioni.font);
    const int righe = indice.data(ModelloChiavi::ConCampi).toBool() ? 3 : 2;
    return {200, fm.lineSpacing() * righe + 2 * margine + spazio};
}

void DelegatoChiavi::paint(QPainter* p, const QStyleOptionViewItem& opzioni, const QModelIndex& indice) const
{
    // The view goes on to use the same painter for other rows, so its pen, font and hints are put
    // back at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = opzioni.palette;
    const QRect r = opzioni.rect.adjusted(0, 0, 0, -spazio);
    QPainterPath fondo;
    fondo.addRoundedRect(QRectF(r), 12, 12);
    p->fillPath(fondo, pal.color(QPalette::AlternateBase));
    if (opzioni.state & QStyle::State_HasFocus) {
        p->setPen(QPen(pal.color(QPalette::Highlight), 2));
        p->drawPath(fondo);
    }
    const bool conCampi = indice.data(ModelloChiavi::ConCampi).toBool();
    const QIcon icona = icon(conCampi ? QStringLiteral("voce-campi") : QStringLiteral("chiave"));
    icona.paint(p, QRect(r.left() + margine, r.top() + margine, lato, lato));

    // Computed from the full row, not from r: rettangoloMenu takes the gap off itself.
    const QRect menu = rettangoloMenu(opzioni.rect);
    icon(QStringLiteral("menu"))
        .paint(p, menu.adjusted(6, 6, -6, -6), Qt::AlignCenter, m_attivo ? QIcon::Normal : QIcon::Disabled);

    const int x = r.left() + margine + lato + margine;
    // In a row 300 wide the text starts at 48 and the button at 255, which leaves 255 - 12 - 48 =
    // 195.
    const int larghezza = menu.left() - margine - x;
    QFont titolo = opzioni.font;
    titolo.setWeight(QFont::DemiBold);
    // Line heights come from the plain font, as in sizeHint; the bold one is used only to measure
    // where the handle is cut.
    const QFontMetrics fm(opzioni.font);
    p->setFont(titolo);
    p->setPen(pal.color(QPalette::Text));
    const QString handle =
        QFontMetrics(titolo).elidedText(indice.data(Qt::DisplayRole).toString(), Qt::ElideRight, larghezza);
    p->drawText(QRect(x, r.top() + margine, larghezza, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                handle);
    p->setFont(opzioni.font);
    p->setPen(pal.color(QPalette::PlaceholderText));
    const int righe = conCampi ? 2 : 1;
    const QRect sotto(x, r.top() + margine + fm.lineSpacing(), larghezza, fm.lineSpacing() * righe);
    // Wrapping at words leaves line ends unfilled, so the cut holds back six average characters
    // per line: two lines of 195 with 7 pixel characters allow 390 - 84 = 306.
    QString sottotitolo = indice.data(ModelloChiavi::Sottotitolo).toString();
    // Too long for its lines (a narrow window): it ends in "…" rather than in half a line.
    if (fm.boundingRect(sotto, Qt::TextWordWrap, sottotitolo).height() > sotto.height())
        sottotitolo =
            fm.elidedText(sottotitolo, Qt::ElideRight, larghezza * righe - fm.averageCharWidth() * 6 * righe);
    p->drawText(sotto, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, sottotitolo);
    p->restore();
}

bool DelegatoChiavi::editorEvent(QEvent* evento, QAbstractItemModel* modello,
                                 const QStyleOptionViewItem& opzioni, const QModelIndex& indice)
{
    // While inactive, a click on the button is handled like one anywhere else on the row.
    if (evento->type() == QEvent::MouseButtonRelease && m_attivo) {
        const auto* mouse = static_cast<QMouseEvent*>(evento);
        const QRect menu = rettangoloMenu(opzioni.rect);
        if (mouse->button() == Qt::LeftButton && menu.contains(mouse->position().toPoint())) {
            // The local rectangle hides the signal's name, hence this->. The point is in the same
            // coordinates as the row's rectangle, so a listener must map it to the screen before
            // opening a menu there.
            Q_EMIT this->menu(indice, menu.bottomLeft());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(evento, modello, opzioni, indice);
}

} // namespace serrapasso
