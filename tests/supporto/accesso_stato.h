/*
 * Lets a test check a permission record alone, with no signed entry.
 */
#pragma once

#include "core/stato/stato.h"

namespace serrapasso {

template <> struct AccessoProve<Stato>
{
    static Permesso validaPermesso(const Json& record) { return Stato::_validaPermesso(record); }
};

} // namespace serrapasso
