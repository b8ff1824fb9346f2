#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace serrapasso {

// base64url without padding: 32 bytes become 43 characters.
QString b64u(QByteArrayView bytes);
inline QString b64u(const QByteArray& bytes)
{
    return b64u(QByteArrayView(bytes));
}

// Accepts text with or without "=" padding; anything else that does not
// decode raises ErroreProtocollo "base64url non valido".
QByteArray ub64u(const QString& testo);
QByteArray ub64u(QByteArrayView ascii);

} // namespace serrapasso
