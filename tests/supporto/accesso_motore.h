#pragma once

#include "core/motore/motore.h"

namespace serrapasso {

template <> struct AccessoProve<Motore>
{
    // A message as if the relay had pushed it on the socket.
    static QCoro::Task<> messaggio(Motore& motore, Json messaggio)
    {
        return motore._messaggio(std::move(messaggio));
    }
    static QCoro::Task<> nuovaProposta(Motore& motore, Json busta, qint64 scade)
    {
        return motore._nuovaProposta(std::move(busta), scade, std::nullopt);
    }
    // Whether a store or amend with that id is being taken in right now.
    static bool inArrivo(const Motore& motore, const QString& id)
    {
        return motore.m_scrittureInArrivo.contains(id);
    }
    // A ledger entry of any shape this device may sign (a "nome" of another type, say).
    static QCoro::Task<> pubblica(Motore& motore, QString tipo, Json dati)
    {
        return motore._pubblica(std::move(tipo), std::move(dati));
    }
    // The relay's word that a proposal was decided elsewhere.
    static QCoro::Task<> decisa(Motore& motore, QString id) { return motore._decisa(std::move(id)); }
    // Timers of the test's own (rung by a manual clock) and a fixed source of
    // the reconnections' scatter; set before avvia().
    static void usaSveglie(Motore& motore, Sveglie* sveglie, QRandomGenerator* caso)
    {
        motore.m_sveglie = sveglie;
        motore.m_caso = caso;
    }
    // The item revision this device last deposited for a permission ("-": the item went).
    static QString revisioneDepositata(const Motore& motore, const QString& permesso)
    {
        return motore.m_revisioniDepositate.value(permesso);
    }
};

} // namespace serrapasso
