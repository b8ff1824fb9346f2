#pragma once

#include <QCommandLineParser>

namespace serrapasso {

// Parses a command's arguments; --help prints the command's help and ends it.
// Returns false when the command should end with `codice` right away.
bool leggiOpzioni(QCommandLineParser& opzioni, const QString& comando, const QStringList& argomenti,
                  int& codice);

} // namespace serrapasso
