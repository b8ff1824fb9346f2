#pragma once

#include <QString>
#include <stdexcept>

namespace serrapasso {

// An error that carries one sentence for people, shown as it stands.
class Errore : public std::runtime_error
{
public:
    explicit Errore(const QString& messaggio)
        : std::runtime_error(messaggio.toStdString())
        , m_messaggio(messaggio)
    {}

    const QString& messaggio() const noexcept { return m_messaggio; }

private:
    QString m_messaggio;
};

} // namespace serrapasso
