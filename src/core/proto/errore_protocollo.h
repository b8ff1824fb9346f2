#pragma once

#include "core/comune/errore.h"

#include <exception>

namespace serrapasso {

// A refusal of the protocol, the ledger or the engine: one Italian sentence,
// shown to people as it stands.
class ErroreProtocollo : public Errore
{
public:
    using Errore::Errore;
};

// A relay's refusal with its HTTP status as a value; 0 when no status came
// back at all (the network, not the relay, failed).
class ErrorePostino : public ErroreProtocollo
{
public:
    ErrorePostino(const QString& messaggio, int stato)
        : ErroreProtocollo(messaggio)
        , m_stato(stato)
    {}

    int stato() const noexcept { return m_stato; }
    // Another device decided first (409), or the item is gone (410).
    bool conflitto() const noexcept { return m_stato == 409 || m_stato == 410; }
    bool senzaRisposta() const noexcept { return m_stato == 0; }

private:
    int m_stato;
};

// Whether an error is a relay's conflict (409 or 410).
inline bool eConflitto(const std::exception& e)
{
    const auto* postino = dynamic_cast<const ErrorePostino*>(&e);
    return postino && postino->conflitto();
}

// Whether an error is a relay call that got no answer at all.
inline bool eSenzaRisposta(const std::exception& e)
{
    const auto* postino = dynamic_cast<const ErrorePostino*>(&e);
    return postino && postino->senzaRisposta();
}

inline bool eSenzaRisposta(const std::exception_ptr& errore)
{
    if (!errore)
        return false;
    try {
        std::rethrow_exception(errore);
    } catch (const std::exception& e) {
        return eSenzaRisposta(e);
    } catch (...) {
        return false;
    }
}

} // namespace serrapasso
