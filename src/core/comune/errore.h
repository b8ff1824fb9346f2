#pragma once

#include <new>
#include <nlohmann/json.hpp>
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

// The sentence of one of our errors. A JSON library's or the allocator's
// English text never reaches a person; our other exceptions carry Italian.
inline QString testoErrore(const std::exception& e)
{
    if (const auto* nostro = dynamic_cast<const Errore*>(&e))
        return nostro->messaggio();
    if (dynamic_cast<const nlohmann::json::exception*>(&e))
        return QStringLiteral("dati JSON non validi");
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("memoria esaurita");
    return QString::fromUtf8(e.what());
}

} // namespace serrapasso
