#pragma once

#include "core/comune/errore.h"

#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QString>

namespace serrapasso {

// The store could not be reached or refused the operation.
class ErroreCustode : public Errore
{
public:
    ErroreCustode(const QString& messaggio, bool nessunCustode)
        : Errore(messaggio)
        , m_nessunCustode(nessunCustode)
    {}
    // No secure store exists here at all (as opposed to one that failed).
    bool nessunCustode() const noexcept { return m_nessunCustode; }

private:
    bool m_nessunCustode;
};

// The user's secure store of the operating system (Secret Service on Linux,
// the Credential Manager on Windows) for one service name. It never falls
// back to a plain file: when there is no store, it fails.
class CustodeSegreti
{
public:
    explicit CustodeSegreti(QString servizio)
        : m_servizio(std::move(servizio))
    {}

    // None when the entry does not exist.
    QCoro::Task<std::optional<QByteArray>> leggi(QString chiave) const;
    QCoro::Task<> scrivi(QString chiave, QByteArray valore) const;
    QCoro::Task<> togli(QString chiave) const;

private:
    QString m_servizio;
};

} // namespace serrapasso
