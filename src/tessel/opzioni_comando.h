#pragma once

#include <QCommandLineParser>

namespace serrapasso {

// --sessione ID, shared by every command that speaks for an agent session.
QCommandLineOption opzioneSessione();

// Parses a command's arguments; --help prints the command's help and ends it.
// Returns false when the command should end with `codice` right away.
bool leggiOpzioni(QCommandLineParser& opzioni, const QString& comando, const QStringList& argomenti,
                  int& codice);

} // namespace serrapasso
