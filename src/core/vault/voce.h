#pragma once

#include "core/comune/mappa_ordinata.h"
#include "core/proto/json.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

using Campi = MappaOrdinata<QString, QString>;

// One decrypted vault item, as of the last synchronisation. Lives in memory only.
struct Voce
{
    QString id;
    QString nome;
    QString revisione; // changes whenever the server's copy changes
    std::optional<QString> utente;
    std::optional<QString> password;
    std::optional<QString> uri; // the first one
    std::optional<QString> note;
    std::optional<QString> totp;
    Campi campi; // custom fields, then the SSH key's parts
    std::optional<QString> organizzazione;
    QStringList raccolte;
    // The item as the server sent it (its JSON text, without blanks), still
    // encrypted: an update starts from it so that whatever we do not manage
    // survives. Kept as text: a parsed tree of 5,000 items is tens of MiB.
    QByteArray grezzo;

    std::optional<QString> campo(const QString& nome) const;
    // The values an answer carries: "*" is every custom field; "totp" is left
    // to the caller; a missing value is the empty text.
    Campi valori(const QStringList& richiesti) const;
};

} // namespace serrapasso
