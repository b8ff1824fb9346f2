#pragma once

namespace serrapasso {

// Where a group stands: starting, to be set up, waiting to be admitted, running.
enum class Fase
{
    avvio,
    configurazione,
    ingresso,
    pronto,
};

} // namespace serrapasso
