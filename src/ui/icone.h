#pragma once

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace serrapasso {

// The icon of a meaning ("vault-bloccato", "errore", …), from the desktop's
// icon theme, else the theme we ship with (Breeze); null for an unknown meaning.
QIcon icon(const QString& significato);

// Every meaning and its freedesktop names, in the order they are tried.
QHash<QString, QStringList> tabellaIcone();

// The theme we ship as the fallback, light or dark; the theme too when the
// desktop names none. Called whenever the colours are chosen.
void usaTemaIcone(bool scuro);

// The application's own icon, built into the program.
QIcon iconaApplicazione();

} // namespace serrapasso
