#pragma once

#include <QString>
#include <QStringList>

namespace serrapasso::prova {

// The session's Secret Service, as the secure store's client fills it (the
// QtKeychain schema: "server" is the service's name, "user" the key).

// Deletes every item of one service, whatever its keys; how many went.
int svuotaServizio(const QString& servizio);
// The services that hold at least one item.
QStringList serviziNelPortachiavi();

} // namespace serrapasso::prova
