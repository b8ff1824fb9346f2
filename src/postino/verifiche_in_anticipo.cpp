#include "verifiche_in_anticipo.h"

#include "core/comune/lavoro.h"

#include <algorithm>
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
    return suUnLavoratore(
        [this, corpo = std::move(corpo)] {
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
            return std::shared_ptr<const Json>(std::move(valore));
        },
        &m_fili);
}

QFuture<std::shared_ptr<const Json>> VerificheInAnticipo::verificaIntestazione(QString intestazione,
                                                                               QString percorso)
{
    return suUnLavoratore(
        [this, intestazione = std::move(intestazione), percorso = std::move(percorso)] {
            try {
                (void)m_protocollo.leggiIntestazioneAuth(intestazione, percorso);
            } catch (const std::exception&) {
                // the route refuses it, with its own words
            }
            return std::shared_ptr<const Json>();
        },
        &m_fili);
}

} // namespace serrapasso
