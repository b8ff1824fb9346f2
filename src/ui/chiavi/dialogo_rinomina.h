#pragma once

#include <optional>
#include <QCoroTask>
#include <QStringList>

class QWidget;

namespace serrapasso {

// "Rinomina": the item's whole name in a field of one to three lines. A
// forbidden name or a handle already in use (the item's own name aside) is
// shown under the field and the dialog stays open. The new name, trimmed;
// none when cancelled.
QCoro::Task<std::optional<QString>> chiediNuovoNome(QWidget* genitore, QString attuale,
                                                    QStringList tuttiINomi);

} // namespace serrapasso
