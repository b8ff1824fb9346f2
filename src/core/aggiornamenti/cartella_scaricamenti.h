#pragma once

#include <memory>
#include <QString>

class QFile;

namespace serrapasso {

// Where updates are downloaded: $XDG_CACHE_HOME/serrapasso/aggiornamenti.
QString cartellaScaricamenti();

// Creates `cartella` (its parents too) for this user alone: made 0700, and
// refused with ErroreAggiornamento when it is a link, not a folder, or
// belongs to someone else.
void preparaCartella(const QString& cartella);

// The download's file, new and empty: an existing plain file of that name is
// removed first; a link there is refused, never followed.
std::unique_ptr<QFile> apriDestinazione(const QString& percorso);

} // namespace serrapasso
