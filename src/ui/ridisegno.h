#pragma once

#include "app_stato/app_stato.h"

#include <QTimer>

namespace serrapasso {

// A screen redrawn in place once per turn of the loop, however many changes
// of the application state (or events) came: `timer` is the screen's own.
template <typename Schermo>
void ridisegnaAlCambio(QTimer& timer, AppStato& app, Schermo* schermo, void (Schermo::*ridisegna)())
{
    timer.setSingleShot(true);
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, schermo, ridisegna);
    QObject::connect(&app, &AppStato::cambiato, &timer, qOverload<>(&QTimer::start));
    QObject::connect(&app, &AppStato::evento, &timer, qOverload<>(&QTimer::start));
}

} // namespace serrapasso
