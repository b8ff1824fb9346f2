#pragma once

namespace serrapasso {

// Tests reach a class's private steps through AccessoProve<Classe>, a friend
// the class names and only tests define (tests/supporto/accesso_*.h): a grep
// for AccessoProve lists every place a test goes past the public face.
template <typename Classe> struct AccessoProve;

} // namespace serrapasso
