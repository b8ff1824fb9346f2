#pragma once

#include <QString>

namespace serrapasso {

// The relay's data folder holds the group's ledger and pending envelopes: it is
// created for this user alone (0700), and an existing one that other users may
// enter, or another user owns, is refused (std::runtime_error with the sentence).
void preparaCartellaDati(const QString& cartella);

// The SQLite file in it, created (or narrowed) to 0600 before the database opens
// it; SQLite gives its journal files the same rights.
void preparaFileDati(const QString& percorso);

} // namespace serrapasso
