#pragma once

#include <QWidget>

namespace serrapasso {

// A page pushed on the navigator that ends with a result (a form): it keeps
// the result where its opener gave it, then says `conclusa`. Left with Esc
// or "back", it ends without one.
class PaginaConEsito : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

Q_SIGNALS:
    void conclusa();
};

} // namespace serrapasso
