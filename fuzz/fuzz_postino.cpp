// Arbitrary bytes where the relay reads outside input: request bodies through
// the same parse every endpoint uses, then into the endpoint; signed-header
// texts; device frames. The first byte picks the path. Bodies reach the
// checks behind a signature too: in the signed modes the bytes are a payload
// that a host or device of the group signs, so the rules after `apri` run.
// Texts "@sessione", "@host" and "@dispositivo" in a payload become the
// group's keys. Every input gets a relay of its own, in memory, with a small group and one
// open request to answer.

#include "core/comune/errore.h"
#include "postino/corpo_json.h"
#include "postino/frame_dispositivo.h"
#include "postino/postino.h"
#include "supporto/registro_di_prova.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <QCoreApplication>

using namespace serrapasso;

namespace {

constexpr qint64 T0 = 1'800'000'000;
constexpr qint64 adesso = T0 + 50;
const char* const idAperta = "richiesta-aperta";

struct Contesto
{
    int argc = 1;
    char nome[13] = "fuzz-postino";
    char* argv[2] = {nome, nullptr};
    QCoreApplication app{argc, argv};
    std::shared_ptr<OrologioManuale> orologio = std::make_shared<OrologioManuale>(adesso);
    Protocollo protocollo{orologio};
    Firmatario anna = prova::chiave(1);
    Firmatario dispositivoBruno = prova::chiave(10);
    Firmatario hostBruno = prova::chiave(11);
    CoppiaBusta sessione = CoppiaBusta::daSeme(QByteArray(32, '\x05'));
    std::vector<Json> registro;
    Json aperta;

    Contesto()
    {
        prova::Registro r{protocollo, T0};
        const QString bruno = QStringLiteral("bruno@esempio.it");
        registro = {
            r.genesi(anna),
            r.ambito(anna, QStringLiteral("web"), QStringLiteral("Sito")),
            r.persona(anna, bruno, QStringLiteral("collega"), {QStringLiteral("web")}, T0 + 100),
            r.dispositivo(anna, dispositivoBruno.pub(), bruno),
            r.host(dispositivoBruno, hostBruno.pub()),
            r.limite(anna, QStringLiteral("web/db"), QStringLiteral("minuti:60")),
            r.permesso(dispositivoBruno,
                       r.datiPermesso(QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("web/db"),
                                      hostBruno.pub(), QStringLiteral("sessione-minuti"), sessione.pub(),
                                      T0 + 600)),
        };
        Json dati{{"id", idAperta},       {"voce", "web/db"}, {"campi", Json::array({"password"})},
                  {"motivo", "le prove"}, {"creata", adesso}, {"sessione", bustaSessione()}};
        aperta = Json{{"busta", protocollo.busta(QStringLiteral("richiesta"), dati, hostBruno)}};
    }

    Json bustaSessione(Json dati = Json::object()) const
    {
        if (!dati.is_object())
            dati = Json::object();
        if (!dati.contains("pub"))
            dati["pub"] = u8(sessione.pub());
        if (!dati.contains("host"))
            dati["host"] = u8(hostBruno.pub());
        return protocollo.busta(QStringLiteral("sessione"), dati, hostBruno);
    }
};

// Keys a payload could not guess: "@sessione", "@host" and "@dispositivo"
// become the group's session, host and device keys. The parse bounds depth,
// so this walk is bounded too.
void mettiChiavi(Json& valore, const Contesto& c)
{
    if (valore.is_structured()) {
        for (Json& figlio : valore)
            mettiChiavi(figlio, c);
        return;
    }
    if (!valore.is_string())
        return;
    const std::string& testo = valore.get_ref<const std::string&>();
    if (testo == "@sessione")
        valore = u8(c.sessione.pub());
    else if (testo == "@host")
        valore = u8(c.hostBruno.pub());
    else if (testo == "@dispositivo")
        valore = u8(c.dispositivoBruno.pub());
}

const char* const tipiHost[] = {"richiesta", "store", "amend", "proposta"};
const char* const tipiDispositivo[] = {"risposta", "proposta-esito", "store-result", "amend-result",
                                       "deposito"};

void rispondiODeposita(Postino& postino, const QString& tipo, const Json& corpo)
{
    if (tipo == QLatin1String("deposito"))
        postino.deposita(corpo);
    else
        postino.rispondi(tipo, corpo, std::nullopt);
}

void esegui(const Contesto& c, Postino& postino, std::uint8_t scelta, QByteArrayView resto)
{
    const std::uint8_t sotto = scelta / 9;
    switch (scelta % 9) {
    case 0:
        postino.invia(corpoJson(resto));
        return;
    case 1:
        rispondiODeposita(postino, QString::fromLatin1(tipiDispositivo[sotto % 5]), corpoJson(resto));
        return;
    case 2:
        postino.scriviRegistro(corpoJson(resto));
        return;
    case 3:
        postino.chiediAbbinamento(corpoJson(resto), QStringLiteral("2001:db8::1"));
        return;
    case 4: {
        // A signed header, as the devices' and hosts' GETs carry it.
        const QString intestazione = QString::fromLatin1(resto);
        if (sotto % 2 == 0)
            postino.leggiRegistro(intestazione, QStringLiteral("/v1/registro?da=0"), 0);
        else
            postino.pendenteDelHost(QString::fromLatin1(idAperta), intestazione,
                                    QStringLiteral("/v1/host/richieste/") + QLatin1String(idAperta));
        return;
    }
    case 5: {
        const FrameDispositivo frame = FrameDispositivo::leggi(resto);
        if (frame.completo)
            (void)c.protocollo.verificaSfida(frame.pub, QStringLiteral("c2ZpZGEtZGktcHJvdmEtMTIzNDU2"),
                                             frame.firma);
        return;
    }
    case 6:
    case 7: {
        // A payload the group's host signs, its "sessione" signed too.
        Json dati = corpoJson(resto);
        mettiChiavi(dati, c);
        Json corpo;
        try {
            if (membro(dati, "sessione").is_object())
                dati["sessione"] = c.bustaSessione(dati["sessione"]);
            corpo["busta"] = c.protocollo.busta(QString::fromLatin1(tipiHost[sotto % 4]), dati, c.hostBruno);
        } catch (const Json::exception&) {
            return; // not UTF-8: nothing a host could sign
        }
        if (membro(dati, "firma_token").is_string())
            corpo["firma_token"] = dati["firma_token"];
        postino.invia(corpo);
        return;
    }
    default: {
        // A payload the group's device signs, answering or depositing.
        const QString tipo = QString::fromLatin1(tipiDispositivo[sotto % 5]);
        Json dati = corpoJson(resto);
        mettiChiavi(dati, c);
        Json corpo;
        try {
            corpo["busta"] = c.protocollo.busta(tipo, dati, c.dispositivoBruno);
        } catch (const Json::exception&) {
            return;
        }
        rispondiODeposita(postino, tipo, corpo);
        return;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    static const Contesto contesto;
    // FUZZ_SPIEGA=1 prints why each input was refused: seeds should get past the early checks.
    static const bool spiega = std::getenv("FUZZ_SPIEGA") != nullptr;
    if (n < 1)
        return 0;
    ArchivioPostino archivio(QStringLiteral(":memory:"));
    RegistroPostino::fissaGenesi(archivio, contesto.anna.pub());
    Postino postino(archivio, OpzioniPostino{}, contesto.protocollo);
    for (const Json& voce : contesto.registro)
        postino.scriviRegistro(voce);
    postino.invia(contesto.aperta);

    const QByteArrayView resto(reinterpret_cast<const char*>(dati) + 1, static_cast<qsizetype>(n - 1));
    // A refusal is an Errore (400 and its kin); anything else escaping would
    // be a 500 and fails the run.
    try {
        esegui(contesto, postino, dati[0], resto);
    } catch (const Errore& e) {
        if (spiega)
            std::fprintf(stderr, "rifiutato: %s\n", e.what());
    }
    // Whatever came in, the relay still answers.
    (void)postino.gruppo();
    if (const Pendente* p = postino.pendente(QString::fromLatin1(idAperta)))
        (void)Postino::statoPendente(*p);
    return 0;
}
