#pragma once

#include "core/comune/errore.h"

#include <QList>
#include <QString>
#include <stdexcept>

namespace serrapasso {

// The vault client's one error: an Italian sentence shown as it stands, and
// whether the server refused the second-factor code itself (the unlock screen
// then clears the code).
class ErroreVault : public Errore
{
public:
    explicit ErroreVault(const QString& messaggio, bool codiceRifiutato = false)
        : Errore(messaggio)
        , m_codiceRifiutato(codiceRifiutato)
    {}

    bool codiceRifiutato() const noexcept { return m_codiceRifiutato; }

private:
    bool m_codiceRifiutato;
};

// Raised by a login when the server wants a second factor.
class Serve2FA : public std::runtime_error
{
public:
    explicit Serve2FA(QList<int> metodi)
        : std::runtime_error("serve il secondo fattore")
        , m_metodi(std::move(metodi))
    {}

    // Bitwarden's provider numbers; an entry that is not a number is -1.
    const QList<int>& metodi() const noexcept { return m_metodi; }

    // The authenticator app when offered, else e-mail, else the first offered.
    int preferito() const
    {
        if (m_metodi.contains(0))
            return 0;
        if (m_metodi.contains(1))
            return 1;
        return m_metodi.isEmpty() ? 0 : m_metodi.front();
    }
    bool perMail() const { return preferito() == 1; }

private:
    QList<int> m_metodi;
};

} // namespace serrapasso
