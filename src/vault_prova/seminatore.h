#pragma once

#include "archivio_vault.h"
#include "core/proto/json.h"

namespace serrapasso {

// Fills the test vault from a description in clear (docs/vault-prova.md):
// accounts, organizations with their members and collections, items. It
// encrypts everything as a Bitwarden client would, so the server only ever
// stores cipher strings. Refuses a description it cannot honour whole.
void semina(ArchivioVault& archivio, const Json& descrizione);

// A new account; returns its id.
QString creaAccount(ArchivioVault& archivio, const QString& email, const QString& nome,
                    const QString& password, int giri);

} // namespace serrapasso
