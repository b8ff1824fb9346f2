#pragma once

#include <QString>

#include <stdexcept>

namespace serrapasso {

// A request that got no HTTP answer at all (refused, reset, unreachable):
// the HTTP client's own words, passed on unchanged.
class ErroreRete : public std::runtime_error
{
public:
    explicit ErroreRete(const QString& messaggio)
        : std::runtime_error(messaggio.toStdString())
        , m_messaggio(messaggio)
    {
    }

    const QString& messaggio() const noexcept { return m_messaggio; }

private:
    QString m_messaggio;
};

} // namespace serrapasso
