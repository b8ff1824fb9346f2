/*
 * Admits a signed header by checking signature, time, key and number of uses, in that order. Uses
 * are counted in memory and forgotten once their time leaves the window.
 */
#include "guardia_intestazioni.h"

#include "core/proto/errore_protocollo.h"
#include "errore_http.h"

namespace serrapasso {

QString GuardiaIntestazioni::verifica(const Protocollo& protocollo, const QString& intestazione,
                                      const QString& percorso, const Ammessa& ammessa)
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
    // Both ends are included: with a window of 60 at time 1000, 940 to 1060 pass.
    if (letta.quando < adesso - m_finestra || letta.quando > adesso + m_finestra)
        throw ErroreHttp(401, QStringLiteral("intestazione fuori tempo: controlla l'orologio"));

    // Strangers are refused before anything is recorded: their headers cost no memory.
    if (!ammessa(letta.pub))
        throw ErroreHttp(403, QStringLiteral("questa chiave non è di una persona del gruppo"));

    // What is forgotten here is already too old for the check above, so dropping its count does
    // not allow it again.
    dimentica(adesso - m_finestra);
    // Counted by what was signed, not by its spelling: padding variants are the same header.
    const QString uso = letta.pub + u'.' + QString::number(letta.quando) + u'.' + letta.firma;
    int& usi = m_usi[uso];
    // Filed by time on first use only, so a header has one entry to clean up. With a maximum of 3
    // the fourth use is refused.
    if (usi == 0)
        m_quando.insert(letta.quando, uso);
    if (++usi > m_usiMassimi)
        throw ErroreHttp(401, QStringLiteral("intestazione già usata"));
    return letta.pub;
}

void GuardiaIntestazioni::dimentica(qint64 prima)
{
    // Keys are sorted by time, so the loop stops at the first one still in the window.
    while (!m_quando.isEmpty() && m_quando.firstKey() < prima) {
        m_usi.remove(m_quando.first());
        m_quando.erase(m_quando.begin());
    }
}

} // namespace serrapasso
