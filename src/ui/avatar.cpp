/*
 * Draws a name's initial on a filled circle and returns it as an icon. Colours and font are read
 * from the application at each call, so an icon already made keeps its old colours after a palette
 * change.
 */
#include "avatar.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace serrapasso {

QIcon avatar(const QString& nome, int lato)
{
    // A surrogate pair is one character: the first code point, not the first unit.
    const QList<uint> punti = nome.trimmed().toUcs4();
    const QString lettera =
        punti.isEmpty()
            ? QStringLiteral("?")
            : QString::fromUcs4(reinterpret_cast<const char32_t*>(punti.constData()), 1).toUpper();
    const QPalette pal = QApplication::palette();
    QPixmap immagine(lato, lato);
    immagine.fill(Qt::transparent);
    QPainter p(&immagine);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(QPalette::Highlight));
    p.drawEllipse(QRectF(0, 0, lato, lato));
    QFont f = QApplication::font();
    // Integer arithmetic, 45% of the side: 40 gives an 18 pixel letter.
    f.setPixelSize(lato * 9 / 20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(pal.color(QPalette::HighlightedText));
    p.drawText(QRectF(0, 0, lato, lato), Qt::AlignCenter, lettera);
    // Painting ends before the icon takes the pixmap.
    p.end();
    return QIcon(immagine);
}

} // namespace serrapasso
