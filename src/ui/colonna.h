#pragma once

class QFrame;
class QScrollArea;
class QWidget;

namespace serrapasso {

// A page's column that scrolls up and down only, frameless, its content as wide as the view.
QScrollArea* colonnaCheScorre(QWidget* contenuto, QWidget* genitore);

// A thin line between the parts of a column, in the outline colour.
QFrame* divisore(QWidget* genitore);

} // namespace serrapasso
