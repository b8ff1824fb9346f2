#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace serrapasso {

// Members keep the order in which they were written: signed payloads and the
// ledger's records are read back in that order.
using Json = nlohmann::ordered_json;

inline QString qs(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

inline std::string u8(const QString& testo)
{
    return testo.toStdString();
}

// The deepest nesting of arrays and objects accepted from outside. Copying,
// printing and destroying a value all recurse, so a deeper document is refused
// before it is parsed; our own documents stay well within it.
inline constexpr int profonditaMassimaJson = 32;

// Bytes from outside as JSON: malformed text raises the library's parse error,
// nesting over profonditaMassimaJson raises ErroreProtocollo.
Json leggiJson(QByteArrayView testo);

// The same, with a discarded value instead of any error.
Json leggiJsonOScarta(QByteArrayView testo);

// How a message names an outside value: a text shortened to `massimo`
// characters, anything else by its JSON type ("number", "array", …).
QString descriviValore(const Json& valore, qsizetype massimo = 40);

// The text of a JSON value as the protocol reads it: a string is itself, null
// or a missing member is empty, anything else is its JSON form.
QString testoDi(const Json& valore);

// The member of an object, or null when the value is not an object or lacks it.
const Json& membro(const Json& oggetto, const char* chiave);

// An object member as an object: null or missing is the empty object; any
// other kind of value is a type error.
const Json& oggettoDi(const Json& valore);

// The same value with every object key's first letter in upper case, as some
// servers answer; snake_case keys (OAuth's "access_token") stay as they are.
Json inPascal(const Json& valore);

// An integer that fits in 64 signed bits; floats, booleans and larger numbers are not.
std::optional<qint64> interoDi(const Json& valore);

// Texts as a JSON array of strings.
Json listaDi(const QStringList& testi);

// A text, or null for none.
Json opzionaleJson(const std::optional<QString>& testo);

} // namespace serrapasso
