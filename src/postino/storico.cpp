#include "storico.h"

namespace serrapasso {

Storico::Storico(ArchivioPostino& archivio, int limite, Recapito recapito)
    : m_archivio(archivio)
    , m_limite(limite)
    , m_recapito(std::move(recapito))
{}

void Storico::registra(qint64 quando, const QString& evento, const Json& campi,
                       const QStringList& destinatari)
{
    Json voce{{"quando", quando}, {"evento", u8(evento)}};
    for (const auto& [chiave, valore] : campi.items())
        if (!valore.is_null())
            voce[chiave] = valore;
    Json elenco = Json::array();
    for (const QString& pub : destinatari)
        elenco.push_back(u8(pub));
    m_archivio.esegui(QStringLiteral("INSERT INTO storico (voce, destinatari) VALUES (?, ?)"),
                      {ArchivioPostino::testo(voce), ArchivioPostino::testo(elenco)});
    // Trimming is one statement per hundred events, not one per event.
    if (++m_scritti % 100 == 0)
        m_archivio.esegui(QStringLiteral("DELETE FROM storico WHERE n <= (SELECT MAX(n) FROM storico) - ?"),
                          {m_limite});

    m_recapito(destinatari, Json{{"tipo", "storico"}, {"voci", Json::array({voce})}});
}

} // namespace serrapasso
