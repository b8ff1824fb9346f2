// Folding a ledger against verifying its signatures bare (one core): what the
// rules cost on top of the cryptography they cannot avoid. The parts: opening
// the entries (decoding, verifying, parsing) before any rule, and the fold
// entry by entry on one core; then the fold as the applications run it, with
// each batch's signatures checked ahead on the cores, in wall and CPU time.
// Last line: voci=<n> ratio=<fold on one core / verify on one core>
// sui_core=<fold checked ahead on every core / verify on one core>, medians of
// interleaved rounds. Only `ratio` compares like with like: `sui_core` falls
// with the number of cores, not with what the rules cost.

#include "core/proto/base64url.h"
#include "core/stato/stato.h"
#include "supporto/registro_di_prova.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sodium.h>
#include <stdexcept>
#include <vector>

using namespace serrapasso;

namespace {

constexpr int voci = 10'000;
constexpr qint64 creato = 1'800'000'000;

struct Firmata
{
    QByteArray messaggio;
    QByteArray firma;
    QByteArray chiave;
};

struct Dati
{
    Protocollo protocollo{std::make_shared<OrologioManuale>(creato + 600)};
    std::vector<Json> registro;
    std::vector<Firmata> firmate;

    Dati()
    {
        prova::Registro r(protocollo, creato);
        registro = prova::registroMisto(r, voci);
        for (const Json& b : registro) {
            QByteArray messaggio = Protocollo::dominio(qs(b["tipo"].get<std::string>()));
            messaggio.append(ub64u(qs(b["dati"].get<std::string>())));
            firmate.push_back({messaggio, ub64u(qs(b["firma"].get<std::string>())),
                               ub64u(qs(b["chiave"].get<std::string>()))});
        }
    }
};

const Dati& dati()
{
    static const Dati d;
    return d;
}

double ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The fold up to its last entry; the state is freed outside the timing, as
// bare verification has nothing to free. `avanti`: as the applications fold
// a ledger, with each batch's signatures checked ahead on the cores.
double piega(const Dati& d, bool avanti)
{
    auto stato = std::make_unique<Stato>(d.protocollo);
    const auto inizio = std::chrono::steady_clock::now();
    std::vector<const Json*> buste;
    for (std::size_t i = 0; i < d.registro.size(); ++i) {
        if (avanti && i % Protocollo::preverificabili == 0) {
            buste.clear();
            for (std::size_t j = i; j < d.registro.size() && buste.size() < Protocollo::preverificabili; ++j)
                buste.push_back(&d.registro[j]);
            stato->preverifica(buste);
        }
        stato->applica(d.registro[i]);
    }
    benchmark::DoNotOptimize(stato->permessi().size());
    const double tempo = ms(std::chrono::steady_clock::now() - inizio);
    stato.reset();
    return tempo;
}

// What the fold does before its rules: decoding, verifying and parsing each entry.
double apri(const Dati& d)
{
    const auto inizio = std::chrono::steady_clock::now();
    for (const Json& busta : d.registro)
        benchmark::DoNotOptimize(d.protocollo.apriTutta(busta).dati.size());
    return ms(std::chrono::steady_clock::now() - inizio);
}

double verificaNuda(const Dati& d)
{
    const auto inizio = std::chrono::steady_clock::now();
    int valide = 0;
    for (const Firmata& f : d.firmate) {
        valide +=
            crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(f.firma.constData()),
                                        reinterpret_cast<const unsigned char*>(f.messaggio.constData()),
                                        static_cast<unsigned long long>(f.messaggio.size()),
                                        reinterpret_cast<const unsigned char*>(f.chiave.constData())) == 0;
    }
    if (valide != voci)
        throw std::runtime_error("a signature of the ledger does not verify");
    return ms(std::chrono::steady_clock::now() - inizio);
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    // The passes take turns, round after round, and each round gives its own
    // ratios: a machine whose speed drifts moves them all together, where
    // separate runs of each would put the drift into the ratio. CPU time is
    // the process's, every thread's.
    const Dati& d = dati(); // the ledger is built outside the timings
    constexpr int giri = 9;
    std::vector<double> verifiche, aperture, pieghe, pieghePrima, rapporti, rapportiSerie, rapportiApertura,
        rapportiCpu;
    for (int g = 0; g < giri; ++g) {
        const double v = verificaNuda(d);
        const double a = apri(d);
        const double s = piega(d, false);
        const double cpu0 = cpuMs();
        const double p = piega(d, true);
        const double cpu = cpuMs() - cpu0;
        verifiche.push_back(v);
        aperture.push_back(a);
        pieghe.push_back(p);
        pieghePrima.push_back(s);
        rapporti.push_back(p / v);
        rapportiSerie.push_back(s / v);
        rapportiApertura.push_back(a / v);
        rapportiCpu.push_back(cpu / v);
    }
    std::cout << std::fixed << std::setprecision(3) << "verifica_ms=" << mediana(verifiche)
              << " apertura_ms=" << mediana(aperture) << " piega_in_serie_ms=" << mediana(pieghePrima)
              << " piega_ms=" << mediana(pieghe) << std::endl;
    std::cout << "apertura_su_verifica=" << mediana(rapportiApertura)
              << " cpu_piega_su_verifica=" << mediana(rapportiCpu) << std::endl;
    std::cout << "voci=" << voci << " ratio=" << mediana(rapportiSerie) << " sui_core=" << mediana(rapporti)
              << std::endl;
    return 0;
}
