#pragma once

#include "core/comune/errore.h"

namespace serrapasso {

// A refusal of the relay: the HTTP status and the sentence sent as "errore".
class ErroreHttp : public Errore
{
public:
    ErroreHttp(int stato, const QString& messaggio)
        : Errore(messaggio)
        , m_stato(stato)
    {}

    int stato() const noexcept { return m_stato; }

private:
    int m_stato;
};

} // namespace serrapasso
