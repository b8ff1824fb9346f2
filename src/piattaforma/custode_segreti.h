#pragma once

#include "core/comune/errore.h"

#include <memory>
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

class Portachiavi;

// The user's secure store of the operating system (Secret Service on Linux,
// the Credential Manager on Windows) for one service name. It never falls
// back to a plain file: when there is no store, it fails. The store's client
// is a module beside the program, loaded at the first use: a program that
// never reaches the store (tessel with its secrets in files) starts without
// QtKeychain and D-Bus.
class CustodeSegreti
{
public:
    explicit CustodeSegreti(QString servizio);
    ~CustodeSegreti();
    CustodeSegreti(CustodeSegreti&&) noexcept;
    CustodeSegreti& operator=(CustodeSegreti&&) noexcept;

    // None when the entry does not exist.
    QCoro::Task<std::optional<QByteArray>> leggi(QString chiave) const;
    QCoro::Task<> scrivi(QString chiave, QByteArray valore) const;
    QCoro::Task<> togli(QString chiave) const;

private:
    Portachiavi& portachiavi() const;

    QString m_servizio;
    mutable std::unique_ptr<Portachiavi> m_portachiavi;
};

} // namespace serrapasso
