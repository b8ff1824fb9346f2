#pragma once

#include "core/proto/json.h"
#include "errore_vault.h"

#include <array>
#include <optional>
#include <QByteArray>
#include <string>
#include <string_view>

namespace serrapasso {

// The vault's answer as an object: an empty body is {}, another JSON value is
// wrapped as {"dati": value}, a body that is not JSON is refused.
Json _json(const QByteArray& corpo, int stato);

// A text of an answer, or none when it is anything else.
std::optional<QString> _testo(const Json& valore);

// A key of an answer in camel case, Pascal case or lower case, as the server
// wrote it; a null member counts as missing.
const Json& _k(const Json& oggetto, const char* chiave);
// Those three spellings of a key, in the order they are tried.
std::array<std::string, 3> grafie(std::string_view chiave);

// The text of a login refusal, and whether it was the second-factor code.
ErroreVault erroreAccesso(const Json& risposta, int stato);

// The text of a refused data call: "il vault ha risposto " + status [+ ": " + reason].
QString motivoDelVault(const Json& risposta, int stato);

} // namespace serrapasso
