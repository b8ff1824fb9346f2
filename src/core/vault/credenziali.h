#pragma once

#include <optional>
#include <QByteArray>
#include <QString>

namespace serrapasso {

// An open vault session; replaced whole, never edited.
struct Credenziali
{
    QString accessToken;
    QString refreshToken;
    qint64 scadenza = 0;            // from this second on, renew before the next call
    QByteArray chiave;              // the 64-byte user key
    std::optional<QString> ricorda; // the server's remember-this-device token
};

} // namespace serrapasso
