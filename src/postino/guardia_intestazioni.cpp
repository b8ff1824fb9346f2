#include "guardia_intestazioni.h"

#include "core/proto/errore_protocollo.h"
#include "errore_http.h"

namespace serrapasso {

QString GuardiaIntestazioni::verifica(const Protocollo& protocollo, const QString& intestazione,
                                      const QString& percorso)
{
    if (intestazione.isEmpty())
        throw ErroreHttp(401, QStringLiteral("manca l'intestazione X-Serrapasso-Firma"));
    Protocollo::Intestazione letta;
    try {
        letta = protocollo.leggiIntestazioneAuth(intestazione, percorso);
    } catch (const ErroreProtocollo& e) {
        throw ErroreHttp(401, e.messaggio());
    }
    const qint64 adesso = protocollo.adesso();
    if (letta.quando < adesso - m_finestra || letta.quando > adesso + m_finestra)
        throw ErroreHttp(401, QStringLiteral("intestazione fuori tempo: controlla l'orologio"));

    dimentica(adesso - m_finestra);
    int& usi = m_usi[intestazione];
    if (usi == 0)
        m_quando.insert(letta.quando, intestazione);
    if (++usi > m_usiMassimi)
        throw ErroreHttp(401, QStringLiteral("intestazione già usata"));
    return letta.pub;
}

void GuardiaIntestazioni::dimentica(qint64 prima)
{
    while (!m_quando.isEmpty() && m_quando.firstKey() < prima) {
        m_usi.remove(m_quando.first());
        m_quando.erase(m_quando.begin());
    }
}

} // namespace serrapasso
