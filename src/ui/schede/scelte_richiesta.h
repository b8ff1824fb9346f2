#pragma once

#include "core/motore/pendenti.h"
#include "core/stato/scelta.h"
#include "l10n/testi.h"

#include <array>
#include <optional>

namespace serrapasso {

// What the access request card shows and allows, without widgets.

// The lasting durations offered, in minutes; none is "always".
inline constexpr std::array<std::optional<int>, 7> durateOfferte{15,    60,    240,         1440,
                                                                 21600, 43200, std::nullopt};

// "sempre", "1 ora", "4 ore", "1 giorno", "15 giorni", "30 min", in the card's language.
QString etichettaDurata(std::optional<int> minuti, const Testi::Richiesta& t);

// The fields asked for as one sentence ("*" named as the custom fields of the item found).
QString testoCampi(const QStringList& campi, const std::optional<Voce>& trovata, const Testi::Richiesta& t);

// "2 min 5 s": the whole minutes and the seconds left, never below zero.
QString testoScadenza(qint64 secondi);

// The lasting choice of a subject ("sessione" or "token") and a duration.
Scelta sceltaDurevole(const QString& soggetto, std::optional<int> minuti);

struct Controlli
{
    bool unaVolta = false;
    std::array<bool, durateOfferte.size()> durate{};
    bool approva = false;
    bool rifiuta = false;
};

// Which controls are enabled for the request, the subject and duration
// chosen, and whether a decision runs.
Controlli controlliAbilitati(const RichiestaInArrivo& richiesta, qint64 adesso, const QString& soggetto,
                             std::optional<int> minuti, bool occupato);

} // namespace serrapasso
