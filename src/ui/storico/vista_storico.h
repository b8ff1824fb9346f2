#pragma once

#include "core/proto/json.h"

#include <QString>

namespace serrapasso {

// One record of the group's history as a compact two-line entry. Every
// field is optional and may come of any type: what is not of the expected
// type reads as absent.
struct RigaStorico
{
    QString icona; // a meaning of the icon table
    QString prima;
    QString seconda; // "D/M HH:MM" in local time, "" without a time
};

RigaStorico rigaStorico(const Json& record);

} // namespace serrapasso
