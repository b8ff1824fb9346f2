#pragma once

#include "core/comune/errore.h"

namespace serrapasso {

// How a command ends when it does not succeed: its exit code and one line.
class ErroreTessel : public Errore
{
public:
    static constexpr int generico = 1;
    static constexpr int rifiutata = 2;
    // Nobody answered in time, or --attendi ran out (the request stays pending).
    static constexpr int scaduta = 3;

    explicit ErroreTessel(const QString& messaggio, int codice = generico)
        : Errore(messaggio)
        , m_codice(codice)
    {}
    int codice() const noexcept { return m_codice; }

private:
    int m_codice;
};

// `esegui` passes its command's exit code through, so its own outcomes use
// the codes wrappers such as env and timeout use, which commands rarely do.
namespace codiciEsegui {
inline constexpr int scaduta = 124;    // nobody answered in time, or --attendi ran out
inline constexpr int rifiutata = 125;  // a person refused
inline constexpr int errore = 126;     // tessel failed, or the command cannot be run
inline constexpr int nonTrovato = 127; // the command does not exist
inline constexpr int segnale = 128;    // + N: the command was ended by signal N
} // namespace codiciEsegui

} // namespace serrapasso
