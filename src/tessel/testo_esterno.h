#pragma once

#include <QString>

namespace serrapasso {

// A text that came from the relay or a device (an error, a note, a name), as
// tessel prints it for an agent: no control or formatting characters (line
// breaks, escapes, bidirectional overrides), at most `massimo` characters,
// between « and » so it reads as quoted, not as tessel's own words.
QString citato(const QString& testo, qsizetype massimo = 200);

} // namespace serrapasso
