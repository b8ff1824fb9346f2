#pragma once

#include "core/motore/pendenti.h"
#include "l10n/testi.h"

#include <QString>

namespace serrapasso {

// What the store, amend and proposal cards say, without widgets.

// The collection used, with the one asked for when the store fell back to another.
QString testoRaccoltaStore(const StoreInArrivo& store, const Testi::Store& t);

// "chiave (32 byte), password (20 byte)", or "—" when nothing is sealed.
QString testoNascosti(const VoceDaSalvare& voce, const Testi::Store& t);

// "nuovo (40 byte)" or "sostituisce il valore di adesso: 12 → 16 byte".
QString testoDifferenza(const Differenza& differenza, const Testi::Amend& t);

// The amended item's collections, else the one the request names; empty for no row.
QString testoRaccoltaAmend(const AmendInArrivo& amend);

// "Valida fino alle 09:05 del 3/3. Approvando, …" in local time.
QString testoValidita(qint64 scade);

} // namespace serrapasso
