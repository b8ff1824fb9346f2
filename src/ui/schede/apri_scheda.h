#pragma once

#include <QString>

namespace serrapasso {

class AppStato;
class Navigatore;

// Pushes the card of a pending item on the navigator, bound to the item's
// own group, which becomes the active one; false when nothing waits under
// that id (decided meanwhile). Kinds: "richiesta", "store", "amend", "proposta". The card goes
// away by itself once decided.
bool apriScheda(Navigatore& navigatore, AppStato& app, const QString& tipo, const QString& id);

} // namespace serrapasso
