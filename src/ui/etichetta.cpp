/*
 * Builds a word-wrapping, plain-text label, and sets the style property "ruolo" on it when a role
 * is given.
 */
#include "etichetta.h"

#include <QLabel>

namespace serrapasso {

QLabel* etichetta(QWidget* genitore, const QString& nome, const QString& testo, const char* ruolo)
{
    auto* l = new QLabel(testo, genitore);
    l->setObjectName(nome);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (ruolo)
        l->setProperty("ruolo", QString::fromLatin1(ruolo));
    return l;
}

} // namespace serrapasso
