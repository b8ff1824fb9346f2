#pragma once

#include "core/aggiornamenti/aggiornamenti.h"

#include <optional>

namespace serrapasso::prova {

// A check's outcome as the update row reads it, with a manifest of that version when given.
inline Controllo controlloDiProva(Controllo::Esito esito, std::optional<QString> versione = std::nullopt,
                                  std::optional<QString> note = std::nullopt,
                                  std::optional<QString> messaggio = std::nullopt)
{
    Controllo c;
    c.esito = esito;
    if (versione) {
        Manifest m;
        m.versione = *versione;
        m.note = std::move(note);
        c.manifest = m;
    }
    c.messaggio = std::move(messaggio);
    return c;
}

} // namespace serrapasso::prova
