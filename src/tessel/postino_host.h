#pragma once

#include "core/proto/json.h"
#include "core/proto/protocollo.h"
#include "errore_tessel.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>

namespace serrapasso {

// The relay could not be reached or did not answer in time: worth another try
// while a command still has time.
class ErroreRetePostino : public ErroreTessel
{
public:
    using ErroreTessel::ErroreTessel;
};

struct RispostaRelay
{
    int stato = 0;
    Json corpo;
};

// The host's side of the relay's HTTP API (docs/postino.md). Refusals come
// back as they are; `richiedi200` turns them into ErroreTessel with the
// relay's own sentence, quoted. Answers are bounded in size and time.
class PostinoHost
{
public:
    explicit PostinoHost(QString base, Protocollo protocollo = Protocollo())
        : m_base(std::move(base))
        , m_protocollo(std::move(protocollo))
    {}

    const QString& base() const { return m_base; }

    // The whole command's deadline: no call outlives it, and one that would
    // start after it fails as ErroreTessel::scaduta.
    void impostaTermine(QDeadlineTimer termine) { m_termine = termine; }
    const QDeadlineTimer& termine() const { return m_termine; }

    QCoro::Task<RispostaRelay> get(QString percorso, const Firmatario* firma = nullptr);
    QCoro::Task<RispostaRelay> post(QString percorso, Json corpo);

    static const Json& richiedi200(const RispostaRelay& risposta);

private:
    QNetworkRequest richiesta(const QString& percorso) const;

    QString m_base;
    Protocollo m_protocollo;
    QNetworkAccessManager m_rete;
    QDeadlineTimer m_termine{QDeadlineTimer::Forever};
};

} // namespace serrapasso
