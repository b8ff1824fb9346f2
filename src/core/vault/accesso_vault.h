#pragma once

#include "core/proto/json.h"
#include "credenziali.h"

#include <optional>
#include <QByteArrayView>

namespace serrapasso {

// The identity endpoints' answers, read as a server that may lie writes them.

// Bitwarden's own clients refuse fewer PBKDF2 rounds: a server asking for
// fewer would get a master-password hash cheap to break.
inline constexpr int giriMinimi = 5000;

// The PBKDF2 rounds of a prelogin answer from the server at `origine`;
// Argon2, fewer rounds than giriMinimi and absurd counts are ErroreVault.
int giriDelPrelogin(const Json& parametri, const QString& origine);

// The session a login answer opens, its user key unwrapped with the master
// key. A refusal is Serve2FA when the server asks for a second factor, else
// ErroreVault with the server's reason.
Credenziali credenzialiDallAccesso(const Json& risposta, int stato, QByteArrayView chiaveMaster,
                                   qint64 adesso, const std::optional<QString>& ricorda);

// The session a renewal answer gives, keeping what the answer leaves out.
Credenziali credenzialiRinnovate(const Json& risposta, const Credenziali& vecchie, qint64 adesso);

} // namespace serrapasso
