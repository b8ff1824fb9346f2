#pragma once

#include "decifra.h"
#include "voce.h"

#include <optional>
#include <QList>
#include <QString>

namespace serrapasso {

// The one item an agent's free text names: exact name, then the name in any
// case, then a part of the name, then a part of the URI. No single match is
// an ErroreVault that says why.
const Voce& trova(const QList<Voce>& voci, const QString& richiesta, const std::optional<QString>& progetto,
                  bool soloOrganizzazione);

std::optional<QString> raccoltaDaNome(const ChiaviVault& chiavi, const QString& nome);
bool raccoltaScrivibile(const ChiaviVault& chiavi, const QString& nome);

} // namespace serrapasso
