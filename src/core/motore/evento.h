#pragma once

#include "core/stato/permesso.h"
#include "pendenti.h"

#include <memory>
#include <QString>
#include <variant>

namespace serrapasso {

// What an engine tells the application. Each kind carries only what its
// listeners need; pending items are copies taken when the event was raised.
struct EvStato
{};
struct EvErrore
{
    QString messaggio;
};
struct EvRichiesta
{
    RichiestaInArrivo richiesta;
};
struct EvAutomatica
{};
struct EvGestita
{
    QString id;
};
struct EvAbbinamento
{
    Abbinamento abbinamento;
};
struct EvAbbinamentoGestito
{
    QString pub;
};
struct EvStore
{
    StoreInArrivo store;
};
struct EvStoreAutomatico
{
    StoreInArrivo store;
    Permesso permesso;
};
struct EvStoreGestito
{
    QString id;
};
struct EvAmend
{
    AmendInArrivo amend;
};
struct EvAmendGestito
{
    QString id;
};
struct EvProposta
{
    Proposta proposta;
};
struct EvPropostaGestita
{
    QString id;
};
struct EvStorico
{};

using Evento = std::variant<EvStato, EvErrore, EvRichiesta, EvAutomatica, EvGestita, EvAbbinamento,
                            EvAbbinamentoGestito, EvStore, EvStoreAutomatico, EvStoreGestito, EvAmend,
                            EvAmendGestito, EvProposta, EvPropostaGestita, EvStorico>;

// Events travel as shared, immutable objects: the application tags each one
// with its group by identity.
using EventoCondiviso = std::shared_ptr<const Evento>;

} // namespace serrapasso
