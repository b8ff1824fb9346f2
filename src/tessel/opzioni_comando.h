#pragma once

#include <optional>
#include <QCommandLineParser>

namespace serrapasso {

// --sessione ID, shared by every command that speaks for an agent session.
QCommandLineOption opzioneSessione();

// --attendi SECONDI: how long a command waits for an answer before it ends
// with 3 and leaves the request pending (`tessel attendi ID` takes it up).
QCommandLineOption opzioneAttendi();
std::optional<qint64> secondiDiAttesa(const QCommandLineParser& opzioni, const QCommandLineOption& attendi);

// Parses a command's arguments; --help prints the command's help and ends it.
// Returns false when the command should end with `codice` right away.
bool leggiOpzioni(QCommandLineParser& opzioni, const QString& comando, const QStringList& argomenti,
                  int& codice);

// What every command's help ends with: its exit codes.
extern const char* const codiciDiUscita;

} // namespace serrapasso
