#pragma once

#include <optional>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace serrapasso {

// The application speaks English ("en") and Italian ("it"), in that order.
// `impostata` is the configuration's "lingua"; when it is one of the two it
// decides, else (absent, or any other code written by hand) the system's
// preferred languages do: the first that is English or Italian, else English.
// Region and script never count ("it-CH" is Italian; the old code "iw" or the
// like are no concern for these two).
QString linguaScelta(const std::optional<QString>& impostata, const QStringList& preferite);

// Loads Qt's own translations of the standard controls for that language
// (English needs none) into the application; false when they are not installed.
bool caricaTraduzioniQt(QCoreApplication& app, const QString& lingua);

} // namespace serrapasso
