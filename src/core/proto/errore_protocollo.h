#pragma once

#include <QString>
#include <stdexcept>

namespace serrapasso {

// A refusal of the protocol, the ledger or the engine: one Italian sentence,
// shown to people as it stands.
class ErroreProtocollo : public std::runtime_error
{
public:
    explicit ErroreProtocollo(const QString& messaggio)
        : std::runtime_error(messaggio.toStdString())
        , m_messaggio(messaggio)
    {}

    const QString& messaggio() const noexcept { return m_messaggio; }

private:
    QString m_messaggio;
};

} // namespace serrapasso
