/*
 * Works out which devices a pending envelope goes to. The constructor files each device of a known
 * person either with the owners or under that person's scopes, and destinatari picks the lists
 * that fit the envelope and merges them. The lists are not refreshed, so queries need the ledger
 * state they were built from.
 */
#include "indice_destinatari.h"

namespace serrapasso {

IndiceDestinatari::IndiceDestinatari(const Stato& stato)
{
    qsizetype ordine = 0;
    for (const auto& [pub, dispositivo] : stato.dispositivi()) {
        const Persona* persona = stato.personaDi(pub);
        // Counted before the null check, so positions can have gaps; the merge only compares them.
        ++ordine;
        if (!persona)
            continue;
        if (persona->titolare()) {
            m_titolari.append({ordine, pub});
            continue;
        }
        for (const QString& ambito : persona->ambiti)
            m_perAmbito[ambito].append({ordine, pub});
    }
}

QStringList IndiceDestinatari::destinatari(const Stato& stato, const Pendente& pendente) const
{
    QStringList chi;
    QList<Posto> vuota;
    const QList<Posto>* colleghi = &vuota;
    if (pendente.tipo == QLatin1String("proposta")) {
        const Persona* proponente = stato.personaDi(pendente.host);
        if (!proponente || !proponente->titolare())
            return chi;
    } else {
        const QString voce = pendente.voce();
        if (!stato.hostPuoChiedere(pendente.host, voce))
            return chi;
        if (const std::optional<QString> ambito = Stato::ambitoDi(voce))
            if (const auto it = m_perAmbito.constFind(*ambito); it != m_perAmbito.cend())
                colleghi = &*it;
    }
    // Both lists are in the ledger's order: merged, they stay so.
    chi.reserve(m_titolari.size() + colleghi->size());
    auto t = m_titolari.cbegin();
    auto c = colleghi->cbegin();
    while (t != m_titolari.cend() || c != colleghi->cend()) {
        // An owner's device is never filed under a scope, so two positions can't tie: owners at 1
        // and 4 with a colleague at 2 come out as 1, 2, 4.
        if (c == colleghi->cend() || (t != m_titolari.cend() && t->ordine < c->ordine))
            chi.append((t++)->pub);
        else
            chi.append((c++)->pub);
    }
    return chi;
}

} // namespace serrapasso
