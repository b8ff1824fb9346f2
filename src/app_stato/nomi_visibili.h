#pragma once

#include "core/stato/stato.h"

#include <QString>

namespace serrapasso {

// How people and computers are named on screens and in notifications, from
// the group's ledger; outside text made plain.

// A person: the ledger's "nome", else the e-mail.
QString nomePersona(const Stato& stato, const QString& email);
// A host: "qualunque computer" for "*", else the ledger's "nome", else the key's first 8 characters.
QString nomeHost(const Stato& stato, const QString& host);

} // namespace serrapasso
