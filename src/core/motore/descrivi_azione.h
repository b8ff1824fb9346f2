#pragma once

#include "core/proto/json.h"
#include "core/stato/stato.h"

#include <QString>

namespace serrapasso {

// One Italian line saying what a proposed ledger action would do to the group.
QString descriviAzione(const Json& azione, const Stato& stato);

} // namespace serrapasso
