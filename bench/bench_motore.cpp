// The main road timed on loopback: from `tessel chiedi` starting to the
// request's event on the owner's device, and from the decision to tessel
// printing the value; then this process's resident memory, which holds one
// complete device with a 5,000-item vault unlocked (the relay and the vault
// server run as their own processes). 200 requests; percentiles are nearest
// rank. Last line: arrivo_p99_ms=<n> risposta_p99_ms=<n> rss_mib=<n>

#include "core/stato/modi.h"
#include "e2e/banco.h"
#include "supporto/ciclo_bench.h"
#include "supporto/portachiavi_presente.h"
#include "supporto/vault_di_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <QCoreApplication>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Enough samples that the 99th percentile (nearest rank) is not simply the
// worst sample but one: 200 leave two above it.
constexpr int richieste = 200;
constexpr int vociNelVault = 5000;

using Orologio = std::chrono::steady_clock;

double ms(Orologio::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest rank: the smallest sample with at least p of them at or below it.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto rango = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rango, 1, v.size()) - 1];
}

double rssMib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& riga : f.readAll().split('\n'))
        if (riga.startsWith("VmRSS:"))
            return riga.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// 5,000 items in the test group's organization.
Json vociDiProva()
{
    Json voci = Json::array();
    for (int i = 0; i < vociNelVault; ++i)
        voci.push_back(Json{{"organizzazione", "Bottega"},
                            {"raccolte", Json::array({"Progetto sito"})},
                            {"nome", "sito/voce-" + std::to_string(i)},
                            {"utente", "utente" + std::to_string(i)},
                            {"password", "segreto-" + std::to_string(i)}});
    return voci;
}

QCoro::Task<> misura(QProcess* vault, QTemporaryDir* cartella)
{
    Banco banco(co_await indirizzoVaultProva(vault));
    DispositivoApp anna(QStringLiteral("anna"), cartella->filePath(QStringLiteral("anna")));
    co_await banco.fonda(anna);
    co_await banco.abbinaTessel(anna);
    if (anna.app().attivo()->vault->voci().size() < vociNelVault)
        throw std::runtime_error("il vault non ha le voci attese");

    const Scelta una{QString(modo::unaVolta), std::nullopt};
    std::vector<double> arrivi, risposte;
    for (int i = 0; i < richieste; ++i) {
        anna.dimentica();
        const QString voce = QStringLiteral("sito/voce-%1").arg(i);
        const auto partenza = Orologio::now();
        auto p = banco.tessel(Banco::chiedi(voce, QStringLiteral("bench")));
        const auto r = co_await anna.prossimo<EvRichiesta>();
        const auto arrivata = Orologio::now();
        const QString id = r->richiesta.id;
        const bool ok = co_await anna.app().decidi(id, una);
        const Uscita u = co_await Banco::fine(p.get());
        const auto fine = Orologio::now();
        if (!ok || u.codice != 0)
            throw std::runtime_error("richiesta non riuscita: " + u.err.toStdString());
        arrivi.push_back(ms(arrivata - partenza));
        risposte.push_back(ms(fine - arrivata));
    }
    // Resident memory in the steady state: the vault client hands the sync's
    // freed memory back once syncs have settled.
    co_await QCoro::sleepFor(Vault::attesaRiordino + std::chrono::seconds(1));
    std::printf(
        "richieste=%d arrivo_p50_ms=%.1f risposta_p50_ms=%.1f arrivo_max_ms=%.1f risposta_max_ms=%.1f\n",
        richieste, percentile(arrivi, 0.5), percentile(risposte, 0.5), percentile(arrivi, 1.0),
        percentile(risposte, 1.0));
    std::printf("arrivo_p99_ms=%.1f risposta_p99_ms=%.1f rss_mib=%.1f\n", percentile(arrivi, 0.99),
                percentile(risposte, 0.99), rssMib());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!portachiaviPresente()) {
        std::fprintf(stderr,
                     "bench-motore: no Secret Service on the session bus; run it inside a private keyring:\n"
                     "  tests/tessel/con_portachiavi.sh build/bin/bench-motore\n");
        return 1;
    }
    QTemporaryDir cartella;
    QProcess vault;
    avviaVaultProva(vault, QStringLiteral(SERRAPASSO_VAULT_PROVA), cartella,
                    semeBottega(vociDiProva(), Json::array({"Progetto sito"})));
    const int esito = eseguiNelCiclo(misura(&vault, &cartella), "bench-motore");
    vault.kill();
    vault.waitForFinished();
    return esito;
}
