#pragma once

#include <QIcon>
#include <QString>

namespace serrapasso {

// The icon of a meaning ("vault-bloccato", "errore", …), from the desktop's
// icon theme with a standard icon when the theme lacks it.
QIcon icon(const QString& significato);

// The application's own icon, built into the program.
QIcon iconaApplicazione();

} // namespace serrapasso
