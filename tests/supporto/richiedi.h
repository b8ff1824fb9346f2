#pragma once

#include <stdexcept>

namespace serrapasso::prova {

// A step a coroutine test cannot go on without (ASSERT_* cannot return from
// a coroutine): throws, and `attendi` reports the failure.
inline void richiedi(bool condizione, const char* cosa)
{
    if (!condizione)
        throw std::runtime_error(cosa);
}

} // namespace serrapasso::prova
