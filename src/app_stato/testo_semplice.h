#pragma once

#include "core/proto/json.h"

#include <QString>

namespace serrapasso {

// Text that came from agents, the relay or other people, made fit to show as
// plain text: control, formatting and bidirectional-override characters go
// (a line break becomes a space), and a text over `massimo` characters ends
// in "…". Labels showing it use Qt::PlainText as well.
QString testoSemplice(const QString& testo, qsizetype massimo = 200);

// The same for a JSON value from outside: anything but a string is absent ("").
QString testoSemplice(const Json& valore, qsizetype massimo = 200);

} // namespace serrapasso
