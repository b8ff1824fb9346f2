#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace serrapasso {

// The header of every page pushed on the navigator: a back control
// (`<page>.indietro`) and the page's title (`<page>.barra`). Going back
// leaves the page as Esc does: whatever it shows stays pending.
class IntestazionePagina : public QWidget
{
    Q_OBJECT

public:
    IntestazionePagina(const QString& pagina, const QString& titolo, const QString& indietro,
                       QWidget* genitore = nullptr);

    QLabel* titolo() const { return m_titolo; }

private:
    QToolButton* m_indietro;
    QLabel* m_titolo;
};

} // namespace serrapasso
