#pragma once

#include "core/comune/mappa_ordinata.h"
#include "core/proto/json.h"
#include "voce.h"

#include <optional>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

namespace serrapasso {

// What a synchronisation learns besides the items.
struct ChiaviVault
{
    QHash<QString, QByteArray> chiaviOrganizzazioni; // organization id -> 64-byte key
    MappaOrdinata<QString, QString> nomiRaccolte;    // collection id -> name, in the server's order
    QHash<QString, QString> organizzazioniRaccolte;  // collection id -> organization id
    QSet<QString> raccolteInLettura;                 // read-only collections
    std::optional<QString> idUtente;                 // the profile's id, when it has one
};

// Decrypts a whole synchronisation answer, as the server sent it. An answer
// that is not a JSON object is an ErroreVault. The keys and collections are
// replaced before the items are read; an item that does not decrypt fails
// the whole answer.
QList<Voce> decifraSync(QByteArrayView risposta, const QByteArray& chiaveUtente, ChiaviVault& chiavi);

// The key everything else of an item is encrypted under: its own, when it has one.
QByteArray chiaveDellaVoce(const Json& voce, const QByteArray& chiave);

} // namespace serrapasso
