#pragma once

#include <QCoroTask>
#include <QStackedWidget>

namespace serrapasso {

class PaginaConEsito;

// The window's page stack: the root view at the bottom, cards and pages
// pushed on top and popped when done (or with Esc, or "back"); the page
// underneath keeps its state.
class Navigatore : public QStackedWidget
{
    Q_OBJECT

public:
    explicit Navigatore(QWidget* radice, QWidget* genitore = nullptr);

    // Shows `pagina` on top; the navigator owns it from now on.
    void apri(QWidget* pagina);
    // Shows `pagina` and waits until it is gone: true when it ended with its
    // result (`conclusa`, after which it is dropped), false when it was left.
    QCoro::Task<bool> apriEAttendi(PaginaConEsito* pagina);
    // Drops `pagina` and whatever lies above it; nothing when it is not here.
    void chiudi(QWidget* pagina);
    // Drops the top page (never the root); false when only the root is left.
    bool indietro();
    // Drops every page above the root.
    void allaRadice();
    int profondita() const { return count(); }

Q_SIGNALS:
    void cambiata();
};

} // namespace serrapasso
