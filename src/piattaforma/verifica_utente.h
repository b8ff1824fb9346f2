#pragma once

#include <functional>
#include <optional>
#include <QCoroTask>
#include <QString>

namespace serrapasso {

// The platform's user verification (fingerprint, face, Windows Hello, the
// device credential). None when the facility is missing, not configured or
// failed; otherwise whether the user passed.
class VerificaUtente
{
public:
    virtual ~VerificaUtente() = default;
    virtual QCoro::Task<std::optional<bool>> verifica(QString motivo) = 0;
    // Whether the facility could verify the person now, found without asking them.
    virtual QCoro::Task<bool> disponibile() = 0;
};

// An explicit "Conferma" from the person, asked where no facility can verify
// them: an optional confirmation then waits for their choice, never passes.
// Shown by the screens; true only for "Conferma".
class ConfermaEsplicita
{
public:
    virtual ~ConfermaEsplicita() = default;
    virtual QCoro::Task<bool> chiedi(QString motivo) = 0;
};

// What the person sees while a check runs: the reason, what to do, and a
// way to give up (a refusal). Shown by the screens; the check only calls it.
class AvvisoVerifica
{
public:
    virtual ~AvvisoVerifica() = default;
    virtual void mostra(const QString& motivo, const QString& come, std::function<void()> annulla) = 0;
    virtual void chiudi() = 0;
};

// Starting the application hidden at login.
class AvvioAutomatico
{
public:
    virtual ~AvvioAutomatico() = default;
    // Raises an Errore with the sentence to show when it cannot.
    virtual void imposta(bool attivo) = 0;
};

} // namespace serrapasso
