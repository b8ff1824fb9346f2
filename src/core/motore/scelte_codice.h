#pragma once

#include <QString>
#include <QStringList>

namespace serrapasso {

// The three codes offered to whoever confirms a pairing: the key's own and
// two decoys of the same form (eight characters of A–Z and 2–7 with a "-"
// in the middle), all different, in random order. Picking among them is
// what proves that the person looked at the new key's screen.
QStringList scelteDiCodice(const QString& vero);

} // namespace serrapasso
