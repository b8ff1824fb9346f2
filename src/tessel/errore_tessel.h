#pragma once

#include "core/comune/errore.h"

namespace serrapasso {

// How a command ends when it does not succeed: its exit code and one line.
class ErroreTessel : public Errore
{
public:
    static constexpr int generico = 1;
    static constexpr int rifiutata = 2;
    static constexpr int scaduta = 3;

    explicit ErroreTessel(const QString& messaggio, int codice = generico)
        : Errore(messaggio)
        , m_codice(codice)
    {}
    int codice() const noexcept { return m_codice; }

private:
    int m_codice;
};

} // namespace serrapasso
