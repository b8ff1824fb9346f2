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
    m_voci = m_archivio.registro();
    for (const Json& voce : m_voci) {
        try {
            m_stato.applica(voce.at("busta"));
        } catch (const ErroreProtocollo& e) {
            // Only a damaged database gets here: every stored entry passed these rules.
            throw std::runtime_error("il registro salvato non si applica alla voce " + voce.at("seq").dump() +
                                     ": " + e.messaggio().toStdString());
        }
    }
}

std::optional<QString> RegistroPostino::genesiFissata() const
{
    return genesiDi(m_archivio);
}

Json RegistroPostino::aggiungi(const Json& busta)
{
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
    try {
        m_archivio.aggiungiAlRegistro(seq, busta, adesso);
    } catch (...) {
        // The state already holds the entry: fold again from what is stored.
        m_stato = Stato(proto, genesiDi(m_archivio));
        carica();
        throw;
    }
    Json record{{"seq", seq}, {"busta", busta}};
    m_voci.append(record);
    return record;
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
