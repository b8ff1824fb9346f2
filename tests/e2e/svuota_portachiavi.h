#pragma once

#include <QString>
#include <QStringList>

namespace serrapasso::prova {

// The session's Secret Service, as the secure store's client fills it (the
// QtKeychain schema: "server" is the service's name, "user" the key). Each
// call registers the D-Bus types it sends itself: a program that has not met
// them elsewhere would fail to marshal its search.

// Deletes every item of one service, whatever its keys, and checks that none
// is left; how many went. A search or a deletion that fails is an
// ErroreCustode: nothing is reported as removed that is still there.
int svuotaServizio(const QString& servizio);
// The services that hold at least one item (ErroreCustode when the search fails).
QStringList serviziNelPortachiavi();

} // namespace serrapasso::prova
