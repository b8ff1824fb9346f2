// Arbitrary bytes against envelopes and the ledger's rules. The first byte
// picks an entry type and a signer; the rest is read twice: as a whole
// envelope (for apri and applica) and as a payload that we sign, so that the
// rules behind the signature check are reached too. A refused entry must
// leave the state exactly as it was.

#include "core/proto/errore_protocollo.h"
#include "core/stato/stato.h"
#include "supporto/registro_di_prova.h"

#include <cstdint>
#include <cstdlib>

using namespace serrapasso;

namespace {

constexpr qint64 T0 = 1'800'000'000;

struct Contesto
{
    Protocollo protocollo{std::make_shared<OrologioManuale>(T0 + 50)};
    prova::Registro r{protocollo, T0};
    std::vector<Firmatario> firmatari{prova::chiave(1), prova::chiave(10), prova::chiave(11),
                                      prova::chiave(99)};
    Stato base{protocollo};

    Contesto()
    {
        const Firmatario& anna = firmatari[0];
        const QString bruno = QStringLiteral("bruno@esempio.it");
        for (const Json& voce : {
                 r.genesi(anna),
                 r.ambito(anna, QStringLiteral("web"), QStringLiteral("Sito")),
                 r.persona(anna, bruno, QStringLiteral("collega"), {QStringLiteral("web")}, T0 + 100),
                 r.dispositivo(anna, firmatari[1].pub(), bruno),
                 r.host(firmatari[1], firmatari[2].pub()),
                 r.limite(anna, QStringLiteral("web/db"), QStringLiteral("minuti:60")),
                 r.permesso(firmatari[1],
                            r.datiPermesso(QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("web/db"),
                                           firmatari[2].pub(), QStringLiteral("sessione-minuti"),
                                           prova::chiave(50).pub(), T0 + 600)),
             })
            base.applica(voce);
    }
};

const char* const tipi[] = {"gruppo.genesi", "persona+", "persona-", "ambito+",   "ambito-",   "dispositivo+",
                            "dispositivo-",  "host+",    "host-",    "permesso+", "permesso-", "limite"};

// Everything a refusal must leave untouched, as one comparable text.
std::string sommario(const Stato& s)
{
    Json j = Json::object();
    for (const auto& [k, p] : s.persone())
        j["persone"].push_back(p.comeJson());
    for (const auto& [k, a] : s.ambiti())
        j["ambiti"].push_back(a.comeJson());
    for (const auto& [k, d] : s.dispositivi())
        j["dispositivi"].push_back(d.comeJson());
    for (const auto& [k, h] : s.host())
        j["host"].push_back(h.comeJson());
    for (const auto& [k, p] : s.permessi())
        j["permessi"].push_back(u8(k + u'|' + p.chiave));
    for (const auto& [k, c] : s.chiavi())
        j["chiavi"].push_back(u8(k + u'|' + c.persona + u'|' + c.tipo));
    for (const auto& [voce, limite] : s.limiti())
        j["limiti"].push_back(u8(voce + u'=' + limite));
    j["revocati"] = s.revocati().size();
    return j.dump();
}

void applicaOIgnora(Stato& stato, const Json& busta)
{
    const std::string prima = sommario(stato);
    try {
        stato.applica(busta);
        return;
    } catch (const ErroreProtocollo&) {
    } catch (const Json::exception&) {
    } catch (const std::domain_error&) {
    }
    if (sommario(stato) != prima)
        std::abort(); // a refused entry changed the state
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    static const Contesto contesto;
    if (n < 1)
        return 0;
    const std::uint8_t scelta = dati[0];
    const Json letto = Json::parse(dati + 1, dati + n, nullptr, false);
    if (letto.is_discarded())
        return 0;

    try {
        contesto.protocollo.apri(letto);
    } catch (const ErroreProtocollo&) {
    } catch (const Json::exception&) {
    }
    Stato comeBusta = contesto.base;
    applicaOIgnora(comeBusta, letto);

    const char* tipo = tipi[scelta % std::size(tipi)];
    const Firmatario& firmatario = contesto.firmatari[(scelta / std::size(tipi)) % contesto.firmatari.size()];
    Stato comeDati = contesto.base;
    Json firmata;
    try {
        firmata = contesto.protocollo.busta(QString::fromLatin1(tipo), letto, firmatario);
    } catch (const Json::exception&) {
        return 0; // not encodable as UTF-8 JSON
    }
    applicaOIgnora(comeDati, firmata);
    return 0;
}
