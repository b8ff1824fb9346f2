#pragma once

#include "core/proto/json.h"
#include "core/stato/scritture.h"
#include "core/vault/voce.h"

#include <optional>
#include <QString>
#include <QStringList>

namespace serrapasso {

// An access request waiting for this device's person.
struct RichiestaInArrivo
{
    QString id;
    QString host;     // the host's pub, the request envelope's signer
    QString hostNome; // as the relay names it, else the ledger, else the pub's start
    QString voce;     // as the agent wrote it
    QString motivo;
    QString sessionePub;
    QString sessione;  // the session envelope's id: its requests are one agent's burst
    QString etichetta; // the session's label, else its id
    QStringList campi;
    std::optional<QString> tokenFirmaPub;
    qint64 scade = 0;
    std::optional<Voce> voceTrovata;
    std::optional<QString> errore; // why it can only be refused
    bool nuovaVoce = false;        // found, and not yet explained to this person
    std::optional<QString> limite; // the found item's limit when the request arrived

    std::optional<QString> progetto() const;
    bool soloNomi() const;
    bool tuttiICampi() const { return campi.contains(QStringLiteral("*")); }
};

// A device or host asking to join, waiting for someone to confirm it.
struct Abbinamento
{
    QString id;
    QString tipoAbbinamento; // "host" for an agent's computer, else a device
    QString pub;
    QString nome;
    QString piattaforma;
    QString codice;
    // The code of the group's genesis key, which the joining side shows
    // beside its own: both must match for the person to confirm.
    QString codiceGruppo;
    // The new key's code and two decoys, in the order shown: drawn when the
    // pairing arrives and kept while it waits, so every screen offers the same.
    QStringList scelte;
    std::optional<QString> persona;

    bool host() const { return tipoAbbinamento == QLatin1String("host"); }
};

// A store request waiting for this device's person.
struct StoreInArrivo
{
    QString id;
    QString host;
    QString hostNome;
    QString motivo;
    QString sessione; // the session's label, else its id
    QString sessionePub;
    qint64 scade = 0;
    VoceDaSalvare voce;
    QString raccolta; // the requested one, or "Inbox"
    std::optional<QString> sigillo;
    std::optional<QString> errore;
    std::optional<QString> nota;

    std::optional<QString> progetto() const;
};

// An amend request waiting for this device's person.
struct AmendInArrivo
{
    QString id;
    QString host;
    QString hostNome;
    QString motivo;
    QString sessione;
    qint64 scade = 0;
    VoceDaModificare modifica;
    std::optional<Voce> voceTrovata; // none whenever there is an errore
    std::optional<QString> sigillo;
    std::optional<QString> errore;
    QList<Differenza> differenze;

    std::optional<QString> progetto() const;
};

// A change to the group proposed from an owner's computer.
struct Proposta
{
    QString id;
    QString host;
    QString hostNome;
    QString motivo;
    QString etichetta;
    Json azioni;
    qint64 scade = 0;
};

} // namespace serrapasso
