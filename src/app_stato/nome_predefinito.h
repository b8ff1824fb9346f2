#pragma once

#include <optional>
#include <QString>

namespace serrapasso {

// What this device's default name may come from, in order: the first one
// with something in it wins. A blank source counts as absent: an empty
// USERNAME or an account without a full name must not give "PC di  (host)".
struct FontiNome
{
    std::optional<QString> persona;  // the group's "persona"
    std::optional<QString> email;    // this device's person in the group's ledger
    std::optional<QString> username; // the environment's USERNAME
    std::optional<QString> user;     // the environment's USER
    QString accesso;                 // the login name of the account we run as
    QString host;
};

// "PC di " + the part before the first "@" + " (" + host + ")".
QString nomePredefinito(const FontiNome& fonti);

// The login name of the account this process runs as, from the system's
// account database (USER is often unset in services and containers).
QString nomeAccesso();

} // namespace serrapasso
