#pragma once

#include "l10n/testi.h"

#include <QString>

namespace serrapasso {

class AppStato;
class Navigatore;
class SchedaDecisione;

// The card of a pending item ("richiesta", "store", "amend", "proposta",
// "abbinamento", or "raffica" with the id of any request the burst lists),
// bound to the item's group, in the language given; none when nothing of
// that kind waits under the id.
SchedaDecisione* creaScheda(AppStato& app, const QString& tipo, const QString& id, const Testi& testi);

// Pushes the card of a pending item on the navigator, bound to the item's
// own group, which becomes the active one; false when nothing waits under
// that id (decided meanwhile). The card goes away by itself once decided.
bool apriScheda(Navigatore& navigatore, AppStato& app, const QString& tipo, const QString& id);

} // namespace serrapasso
