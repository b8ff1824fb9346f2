#pragma once

#include <optional>
#include <QCoroTask>
#include <QDate>

class QWidget;

namespace serrapasso {

// The date picker, opened and awaited: days from `minima` to `massima`,
// `mostrata` chosen at first. None when cancelled.
QCoro::Task<std::optional<QDate>> scegliData(QWidget* genitore, QDate minima, QDate mostrata, QDate massima);

} // namespace serrapasso
