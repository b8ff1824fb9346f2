#include "verifiche_in_anticipo.h"

#include <algorithm>
#include <QPromise>
#include <QThread>

namespace serrapasso {

VerificheInAnticipo::VerificheInAnticipo(Protocollo protocollo)
    : m_protocollo(std::move(protocollo))
{
    // The loop keeps a core busy with everything else.
    m_fili.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    m_fili.setExpiryTimeout(-1); // threads kept: one per call would cost more than the check
}

VerificheInAnticipo::~VerificheInAnticipo()
{
    m_fili.waitForDone();
}

QFuture<std::shared_ptr<const Json>> VerificheInAnticipo::verifica(QByteArray corpo)
{
    auto promessa = std::make_shared<QPromise<std::shared_ptr<const Json>>>();
    QFuture<std::shared_ptr<const Json>> fatto = promessa->future();
    promessa->start();
    m_fili.start([this, promessa, corpo = std::move(corpo)] {
        std::shared_ptr<Json> valore;
        try {
            Json letto = leggiJsonOScarta(corpo);
            if (letto.is_object())
                valore = std::make_shared<Json>(std::move(letto));
            if (valore) {
                const Json& dentro = membro(*valore, "busta");
                const Json dati = m_protocollo.apri(dentro.is_object() ? dentro : *valore);
                if (const Json& sessione = membro(dati, "sessione"); sessione.is_object())
                    (void)m_protocollo.apri(sessione);
            }
        } catch (const std::exception&) {
            // the route refuses it, with its own words
        }
        promessa->addResult(std::shared_ptr<const Json>(std::move(valore)));
        promessa->finish();
    });
    return fatto;
}

QFuture<std::shared_ptr<const Json>> VerificheInAnticipo::verificaIntestazione(QString intestazione,
                                                                               QString percorso)
{
    auto promessa = std::make_shared<QPromise<std::shared_ptr<const Json>>>();
    QFuture<std::shared_ptr<const Json>> fatto = promessa->future();
    promessa->start();
    m_fili.start([this, promessa, intestazione = std::move(intestazione), percorso = std::move(percorso)] {
        try {
            (void)m_protocollo.leggiIntestazioneAuth(intestazione, percorso);
        } catch (const std::exception&) {
            // the route refuses it, with its own words
        }
        promessa->addResult(std::shared_ptr<const Json>());
        promessa->finish();
    });
    return fatto;
}

} // namespace serrapasso
