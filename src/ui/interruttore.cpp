/*
 * Paints a checkable button as a track with a round thumb. The base button holds the checked state
 * and handles clicks and keys; paintEvent reads that state, the enabled flag and the focus at each
 * repaint and keeps nothing of its own. Its colours come from the palette, so it follows the
 * theme.
 */
#include "interruttore.h"

#include <QPainter>

namespace serrapasso {

Interruttore::Interruttore(const QString& nome, const QString& testo, QWidget* genitore)
    : QAbstractButton(genitore)
{
    setObjectName(nome);
    setCheckable(true);
    setAccessibleName(testo);
    setToolTip(testo);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Interruttore::sizeHint() const
{
    return {52, 32};
}

void Interruttore::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool acceso = isChecked();
    // At the hinted 52 by 32 the track is 48 by 24 with a radius of 12; the inset leaves room for
    // the border and the focus ring.
    const QRectF pista = QRectF(rect()).adjusted(2, 4, -2, -4);
    const qreal raggio = pista.height() / 2;
    QColor fondo = acceso ? pal.color(QPalette::Highlight) : pal.color(QPalette::AlternateBase);
    QColor bordo = acceso ? fondo : pal.color(QPalette::Disabled, QPalette::Text);
    if (!isEnabled()) {
        fondo.setAlphaF(0.38f);
        bordo.setAlphaF(0.38f);
    }
    p.setPen(QPen(bordo, 2));
    p.setBrush(fondo);
    p.drawRoundedRect(pista, raggio, raggio);
    // On that track the thumb is 16 wide when on, ending 4 from the right edge, and 12 wide when
    // off, starting 6 from the left.
    const qreal lato = acceso ? pista.height() - 8 : pista.height() - 12;
    const qreal x = acceso ? pista.right() - 4 - lato : pista.left() + 6;
    QColor pomello =
        acceso ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Disabled, QPalette::Text);
    if (!isEnabled())
        pomello.setAlphaF(0.5f);
    p.setPen(Qt::NoPen);
    p.setBrush(pomello);
    p.drawEllipse(QRectF(x, pista.center().y() - lato / 2, lato, lato));
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 2.5, -0.5, -2.5), raggio + 2, raggio + 2);
    }
}

} // namespace serrapasso
