#pragma once

#include "core/proto/json.h"

#include <optional>
#include <QList>
#include <QString>

namespace serrapasso {

class Stato;

// One entry of the group section, ready to show: what it is called and says,
// and what this viewer may do with it.
struct VoceGruppo
{
    QString chiave; // the project's name, the person's e-mail, the key's pub
    QString icona;  // a meaning of the icon table, or "" for the avatar
    QString titolo;
    QString sottotitolo;
    QString avatar; // the text whose first character the avatar shows
    bool togli = false;
    bool modifica = false;
    QString nome; // what the removal's question calls it
};

// The group section as this viewer sees it, folded from the ledger alone.
struct VistaGruppo
{
    bool titolare = false;
    QString iconaUtente;
    QString titoloUtente;
    QString sottotitoloUtente;
    QString codiceGruppo; // the genesis key's pairing code, "" before the genesis
    QList<VoceGruppo> progetti;
    QList<VoceGruppo> persone;
    QList<VoceGruppo> dispositivi;
    QList<VoceGruppo> computer;
};

// `questo`: this device's key; `mia`: the living person who owns it, if any.
VistaGruppo vistaGruppo(const Stato& stato, const QString& questo, const std::optional<QString>& mia,
                        bool titolare);

// How a person is called: their "nome", else the e-mail, else "?".
QString nomeDiPersona(const Stato& stato, const QString& email);

// A ledger "nome" as text: a string made plain, a number written out, anything else absent.
QString testoNome(const Json& nome);

// A date as day/month/year in local time, plain numbers (5/3/2026).
QString dataBreve(qint64 secondi);

// "titolare: approva tutte le chiavi", or the colleague's projects, expiry and state.
QString descrizionePersona(const Stato& stato, const QString& email);

} // namespace serrapasso
