#pragma once

#include "core/proto/json.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

// The records folded from the ledger. Members the ledger never validates
// ("nome", "piattaforma", "creato") are kept as the JSON values they arrived as.

struct Persona
{
    QString email;
    Json nome;
    QString ruolo;               // "titolare" or "collega"
    QStringList ambiti;          // sorted, without repeats; empty for a titolare
    std::optional<qint64> scade; // absent from this second on
    Json creato;
    std::optional<QString> da; // missing for the founding person

    bool titolare() const { return ruolo == QLatin1String("titolare"); }
    Json comeJson() const;
};

struct Ambito
{
    QString nome;
    QString prefisso; // always nome + "/"
    std::optional<QString> raccolta;
    std::optional<QString> descrizione;
    Json creato;

    Json comeJson() const;
};

struct Dispositivo
{
    QString pub;
    Json nome;
    Json piattaforma;
    Json creato;
    std::optional<QString> da; // missing for the genesis device
    QString persona;

    Json comeJson() const;
};

struct Host
{
    QString pub;
    Json nome;
    Json creato;
    QString da;
    QString persona;

    Json comeJson() const;
};

// Every key ever registered, with its owner and use; never removed, so a key
// cannot change hands or purpose.
struct ChiaveRegistrata
{
    QString persona;
    QString tipo; // "dispositivo" or "host"
};

} // namespace serrapasso
