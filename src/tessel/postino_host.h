#pragma once

#include "core/proto/json.h"
#include "core/proto/protocollo.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

namespace serrapasso {

struct RispostaRelay
{
    int stato = 0;
    Json corpo;
};

// The host's side of the relay's HTTP API (docs/postino.md). Refusals come
// back as they are; `richiedi200` turns them into ErroreTessel with the
// relay's own sentence.
class PostinoHost
{
public:
    explicit PostinoHost(QString base, Protocollo protocollo = Protocollo())
        : m_base(std::move(base))
        , m_protocollo(std::move(protocollo))
    {}

    const QString& base() const { return m_base; }

    QCoro::Task<RispostaRelay> get(QString percorso, const Firmatario* firma = nullptr);
    QCoro::Task<RispostaRelay> post(QString percorso, Json corpo);

    static const Json& richiedi200(const RispostaRelay& risposta);

private:
    QString m_base;
    Protocollo m_protocollo;
    QNetworkAccessManager m_rete;
};

} // namespace serrapasso
