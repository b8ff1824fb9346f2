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

// The sentence of one of our errors, else the library's own text.
inline QString testoErrore(const std::exception& e)
{
    if (const auto* nostro = dynamic_cast<const Errore*>(&e))
        return nostro->messaggio();
    return QString::fromUtf8(e.what());
}

} // namespace serrapasso
