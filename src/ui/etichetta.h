#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace serrapasso {

// A label of plain, wrapping text with a name for tests and a style role
// ("titolo", "sottotitolo", …): outside text never turns into markup.
QLabel* etichetta(QWidget* genitore, const QString& nome, const QString& testo, const char* ruolo = nullptr);

} // namespace serrapasso
