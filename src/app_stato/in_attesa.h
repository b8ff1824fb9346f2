#pragma once

#include "app_stato.h"

namespace serrapasso {

// What waits for a person, counted the same way by the tray, the home
// screen's badges and the group selector.

// Access requests, proposals, stores and amends of one engine (no pairings).
int inAttesa(const Motore& motore);

// The tray's count: inAttesa over every group that has an engine.
int inAttesaDelVassoio(const AppStato& app);

// The home screen's count for a group: inAttesa plus the pairings this
// person may confirm; 0 for a group without an engine.
int daDecidere(const GruppoApp& gruppo);

} // namespace serrapasso
