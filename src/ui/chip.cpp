/*
 * Sets up a small label whose text shows markup as typed and which layouts never stretch.
 */
#include "chip.h"

namespace serrapasso {

Chip::Chip(const QString& nome, const QString& testo, QWidget* genitore)
    : QLabel(testo, genitore)
{
    setObjectName(nome);
    setTextFormat(Qt::PlainText);
    setProperty("ruolo", QStringLiteral("chip"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

} // namespace serrapasso
