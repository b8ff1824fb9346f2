// Folding a ledger against verifying its signatures bare: what the rules cost
// on top of the cryptography they cannot avoid. Last line: ratio=<fold/verify>.

#include "core/proto/base64url.h"
#include "core/stato/stato.h"
#include "supporto/registro_di_prova.h"

#include <benchmark/benchmark.h>
#include <iomanip>
#include <iostream>
#include <map>
#include <sodium.h>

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

void piega(benchmark::State& state)
{
    const Dati& d = dati();
    for (auto _ : state) {
        Stato stato(d.protocollo);
        for (const Json& busta : d.registro)
            stato.applica(busta);
        benchmark::DoNotOptimize(stato.permessi().size());
    }
}

void verificaNuda(benchmark::State& state)
{
    const Dati& d = dati();
    for (auto _ : state) {
        int valide = 0;
        for (const Firmata& f : d.firmate) {
            valide += crypto_sign_verify_detached(
                          reinterpret_cast<const unsigned char*>(f.firma.constData()),
                          reinterpret_cast<const unsigned char*>(f.messaggio.constData()),
                          static_cast<unsigned long long>(f.messaggio.size()),
                          reinterpret_cast<const unsigned char*>(f.chiave.constData())) == 0;
        }
        if (valide != voci)
            state.SkipWithError("a signature of the ledger does not verify");
    }
}

// Keeps the median of each benchmark to print the ratio at the end.
class Mediane : public benchmark::ConsoleReporter
{
public:
    Mediane()
        : ConsoleReporter(OO_Tabular) // no colours: the last line must be plain
    {}

    std::map<std::string, double> mediane;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                mediane[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    dati(); // build the ledger outside the timings
    for (auto* b : {benchmark::RegisterBenchmark("verifica", verificaNuda),
                    benchmark::RegisterBenchmark("piega", piega)})
        b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

    Mediane mediane;
    benchmark::RunSpecifiedBenchmarks(&mediane);
    benchmark::Shutdown();
    const double piegatura = mediane.mediane["piega"];
    const double verifica = mediane.mediane["verifica"];
    if (verifica <= 0)
        return 1;
    std::cout << std::fixed << std::setprecision(3) << "voci=" << voci << " piega_ms=" << piegatura
              << " verifica_ms=" << verifica << " ratio=" << piegatura / verifica << std::endl;
    return 0;
}
