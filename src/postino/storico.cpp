/*
 * Stores each event as one row, holding its JSON and the keys of those who saw it, then hands the
 * matching push to the callback. evento() rebuilds the same push from the row alone, so a process
 * that did not record the event can deliver it.
 */
#include "storico.h"

#include "core/proto/sodio.h"

namespace serrapasso {

Storico::Storico(ArchivioPostino& archivio, int limite, Recapito recapito)
    : m_archivio(archivio)
    , m_limite(limite)
    , m_recapito(std::move(recapito))
{}

// Every hundredth call also trims by row number: with a limit of 1000 and a newest row of 1200,
// rows up to 200 go. Between trims the table may exceed the limit.
void Storico::registra(qint64 quando, const QString& evento, const Json& campi,
                       const QStringList& destinatari)
{
    Json voce{{"quando", quando}, {"evento", u8(evento)}};
    // Null fields are left out, and a field named "quando" or "evento" would replace the value set
    // above.
    for (const auto& [chiave, valore] : campi.items())
        if (!valore.is_null())
            voce[chiave] = valore;
    Json elenco = Json::array();
    for (const QString& pub : destinatari)
        elenco.push_back(u8(pub));
    // Other relay processes find the event by its row; alone, nobody asks for it.
    // A run again on a new connection meets its own key and answers that row.
    qint64 n = 0;
    if (m_archivio.condiviso()) {
        const auto riga = m_archivio.riga(
            QStringLiteral("INSERT INTO storico (chiave, voce, destinatari) VALUES (?, ?, ?)"
                           " ON CONFLICT (chiave) DO UPDATE SET chiave = excluded.chiave RETURNING n"),
            {idCasuale(), ArchivioPostino::testo(voce), ArchivioPostino::testo(elenco)});
        n = riga ? riga->value(QStringLiteral("n")).toLongLong() : 0;
    } else {
        m_archivio.esegui(QStringLiteral("INSERT INTO storico (voce, destinatari) VALUES (?, ?)"),
                          {ArchivioPostino::testo(voce), ArchivioPostino::testo(elenco)});
    }
    // Trimming is one statement per hundred events, not one per event.
    if (++m_scritti % 100 == 0)
        m_archivio.esegui(QStringLiteral("DELETE FROM storico WHERE n <= (SELECT MAX(n) FROM storico) - ?"),
                          {m_limite});

    // Called after the insert, so the row exists when `n` is passed on; `n` stays 0 when the store
    // is not shared.
    m_recapito(n, destinatari, Json{{"tipo", "storico"}, {"voci", Json::array({voce})}});
}

std::optional<std::pair<QStringList, Json>> Storico::evento(qint64 n)
{
    const auto r = m_archivio.riga(QStringLiteral("SELECT voce, destinatari FROM storico WHERE n = ?"), {n});
    // The row may have been trimmed before it was asked for.
    if (!r)
        return std::nullopt;
    QStringList chi;
    for (const Json& pub : ArchivioPostino::daTesto(r->value(QStringLiteral("destinatari"))))
        if (pub.is_string())
            chi.append(qs(pub.get<std::string>()));
    return std::pair{
        chi, Json{{"tipo", "storico"},
                  {"voci", Json::array({ArchivioPostino::daTesto(r->value(QStringLiteral("voce")))})}}};
}

} // namespace serrapasso
