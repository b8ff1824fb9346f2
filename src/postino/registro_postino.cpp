#include "registro_postino.h"

#include "core/proto/errore_protocollo.h"
#include "core/stato/impronta.h"
#include "errore_http.h"

#include <stdexcept>

namespace serrapasso {

namespace {

const QString chiaveGenesi = QStringLiteral("genesi");

std::optional<QString> genesiDi(ArchivioPostino& archivio)
{
    return archivio.impostazione(chiaveGenesi);
}

} // namespace

RegistroPostino::RegistroPostino(ArchivioPostino& archivio, Protocollo protocollo, qint64 finestra)
    : m_archivio(archivio)
    , m_finestra(finestra)
    , m_stato(protocollo, genesiDi(archivio))
{
    carica();
}

void RegistroPostino::carica()
{
    QList<Json> voci = m_archivio.registro(ultimo());
    for (qsizetype i = 0; i < voci.size(); ++i) {
        // The stored entries' signatures, a batch at a time on the cores.
        if (i % static_cast<qsizetype>(Protocollo::preverificabili) == 0)
            m_stato.preverificaVoci(voci.cbegin() + i, voci.cend());
        Json& voce = voci[i];
        try {
            m_stato.applica(voce.at("busta"));
        } catch (const ErroreProtocollo& e) {
            // Only a damaged database gets here: every stored entry passed these rules.
            throw std::runtime_error("il registro salvato non si applica alla voce " + voce.at("seq").dump() +
                                     ": " + e.messaggio().toStdString());
        }
        m_voci.append(std::move(voce));
    }
}

void RegistroPostino::aggiorna()
{
    const qint64 prima = ultimo();
    if (!creato()) // a genesis pinned by the command since
        m_stato = Stato(protocollo(), genesiDi(m_archivio));
    carica();
    for (qint64 i = prima; i < ultimo(); ++i)
        m_arrivate.append(m_voci[i]);
}

void RegistroPostino::ricarica()
{
    // The state may hold an entry that was not stored: fold again from what is.
    const qint64 prima = ultimo();
    m_stato = Stato(protocollo(), genesiDi(m_archivio));
    m_voci.clear();
    carica();
    for (qint64 i = prima; i < ultimo(); ++i)
        m_arrivate.append(m_voci[i]);
}

std::optional<QString> RegistroPostino::genesiFissata() const
{
    return genesiDi(m_archivio);
}

Json RegistroPostino::aggiungi(const Json& busta, const std::function<void()>& insieme)
{
    // Another process appending at the same place makes us fold its entry and
    // judge ours again; a bound, though two processes cannot keep colliding.
    for (int tentativo = 0;; ++tentativo) {
        const Protocollo proto = protocollo(); // a copy: the state may be replaced below
        Json dati;
        try {
            dati = proto.apri(busta);
        } catch (const ErroreProtocollo& e) {
            throw ErroreHttp(400, e.messaggio());
        } catch (const std::exception&) {
            throw ErroreHttp(400, QStringLiteral("busta non valida"));
        }
        const QString tipo = testoDi(membro(busta, "tipo"));
        if (!creato()) // the key may have been pinned by the command while we run
            m_stato = Stato(proto, genesiDi(m_archivio));
        if (tipo == QLatin1String("gruppo.genesi") && !m_stato.genesiFissata())
            throw ErroreHttp(403,
                             QStringLiteral("genesi non ancora fissata: chi gestisce il postino deve avviare "
                                            "«postino fissa-genesi ") +
                                 testoDi(membro(busta, "chiave")) + QStringLiteral("»"));
        const std::optional<qint64> creatoIl = interoDi(membro(dati, "creato"));
        const qint64 adesso = proto.adesso();
        if (!creatoIl || *creatoIl < adesso - m_finestra || *creatoIl > adesso + m_finestra)
            throw ErroreHttp(400, QStringLiteral("voce del registro fuori tempo: \"creato\" dista più di ") +
                                      QString::number(m_finestra) +
                                      QStringLiteral(" secondi dall'orologio del postino"));
        try {
            m_stato.applica(busta, adesso);
        } catch (const ErroreProtocollo& e) {
            throw ErroreHttp(422, e.messaggio());
        } catch (const std::exception&) {
            throw ErroreHttp(400, QStringLiteral("voce del registro malformata"));
        }

        const qint64 seq = ultimo() + 1;
        bool messa = false;
        try {
            m_archivio.transazione([&] {
                messa = m_archivio.aggiungiAlRegistro(seq, busta, adesso);
                if (messa && insieme)
                    insieme();
            });
        } catch (...) {
            ricarica();
            throw;
        }
        if (messa) {
            Json record{{"seq", seq}, {"busta", busta}};
            m_voci.append(record);
            return record;
        }
        ricarica();
        if (tentativo >= 8)
            throw ErroreHttp(503, QStringLiteral("registro conteso: riprova"));
    }
}

QString RegistroPostino::impronta(qint64 fino) const
{
    fino = std::min(fino, ultimo());
    if (m_improntaRecente && m_improntaRecente->first == fino)
        return m_improntaRecente->second;
    QList<qint64> seqs;
    seqs.reserve(fino);
    for (qint64 s = 1; s <= fino; ++s)
        seqs.append(s);
    m_improntaRecente.emplace(fino, improntaVista(seqs));
    return m_improntaRecente->second;
}

Json RegistroPostino::pagina(qint64 da, int quante) const
{
    Json voci = Json::array();
    const qint64 inizio = std::max<qint64>(da, 0);
    qint64 fine = inizio;
    for (qint64 i = inizio; i < ultimo() && voci.size() < static_cast<std::size_t>(quante); ++i) {
        voci.push_back(m_voci[i]);
        fine = i + 1;
    }
    // The fingerprint covers what the reader holds after this page: everything
    // up to its last record, or the whole ledger when nothing came.
    const qint64 fino = voci.empty() ? ultimo() : fine;
    return Json{{"voci", std::move(voci)}, {"altre", fine < ultimo()}, {"impronta", u8(impronta(fino))}};
}

void RegistroPostino::fissaGenesi(ArchivioPostino& archivio, const QString& chiave)
{
    try {
        Stato::_pub32(Json(u8(chiave)));
    } catch (const ErroreProtocollo& e) {
        throw std::runtime_error("chiave della genesi non valida: " + e.messaggio().toStdString());
    }
    const QList<Json> voci = archivio.registro();
    if (!voci.isEmpty() && testoDi(membro(voci.front().at("busta"), "chiave")) != chiave)
        throw std::runtime_error("il gruppo esiste già con un'altra genesi");
    archivio.impostaImpostazione(chiaveGenesi, chiave);
}

} // namespace serrapasso
