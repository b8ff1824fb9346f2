/*
 * Builds two column parts, a scrolling area and a dividing line, for the caller to place.
 */
#include "colonna.h"

#include <QFrame>
#include <QScrollArea>

namespace serrapasso {

QScrollArea* colonnaCheScorre(QWidget* contenuto, QWidget* genitore)
{
    auto* scorre = new QScrollArea(genitore);
    scorre->setWidget(contenuto);
    // Lets the content follow the view's width; without this it would keep its own size.
    scorre->setWidgetResizable(true);
    scorre->setFrameShape(QFrame::NoFrame);
    scorre->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scorre;
}

QFrame* divisore(QWidget* genitore)
{
    auto* linea = new QFrame(genitore);
    linea->setFrameShape(QFrame::HLine);
    linea->setFrameShadow(QFrame::Plain);
    linea->setProperty("ruolo", QStringLiteral("divisore"));
    return linea;
}

} // namespace serrapasso
