#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace serrapasso {

// RFC 4648 Base32, forgiving case, blanks, "=" and "-".
QByteArray _base32Decodifica(const QString& testo);

// The one-time code of a secret or otpauth URI at the given second (RFC 6238);
// none for an empty secret. A period below 1 or a digit count outside 1 to 8
// is refused, never computed.
std::optional<QString> totpAdesso(const std::optional<QString>& segreto, qint64 adesso);

} // namespace serrapasso
