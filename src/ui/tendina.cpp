/*
 * Gives a combo box its object name, its "ruolo" for the style sheet and its entries.
 */
#include "tendina.h"

namespace serrapasso {

Tendina::Tendina(const QString& nome, const QStringList& voci, QWidget* genitore)
    : QComboBox(genitore)
{
    setObjectName(nome);
    setProperty("ruolo", QStringLiteral("tendina"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    addItems(voci);
}

} // namespace serrapasso
