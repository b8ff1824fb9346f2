#pragma once

#include "core/proto/json.h"

#include <QString>

namespace serrapasso {

// Trimmed, lower case, 3 to 120 characters, no space, with "@" or exactly
// "titolare"; else "email non valida".
QString normEmail(const Json& valore);
QString normEmail(const QString& testo);

// Trimmed, lower case, 1 to 40 letters, digits, ".", "_" or "-"; else
// "nome di progetto non valido (lettere, cifre, - _ .)".
QString nomeAmbito(const Json& valore);
QString nomeAmbito(const QString& testo);

} // namespace serrapasso
