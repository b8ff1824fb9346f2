// How much a flood of forged signatures slows an honest host and device: the
// median honest round (request and answer through the relay) under the flood
// over the same alone, the phases taking turns so that the machine's drift
// falls on both. The relay checks signatures off its loop; this process also
// runs the flood's clients. Last line: ratio=<median under the flood / alone>
// (the relay was held to at most 4 on an idle machine).

#include "postino/diluvio.h"
#include "supporto/ciclo_bench.h"

#include <cstdio>
#include <QCoreApplication>

using namespace serrapasso::prova;

namespace {

// The fixture outside a test run: gtest's base wants a body.
class BancoDiluvio : public Diluvio
{
    void TestBody() override {}
};

QCoro::Task<> misura(BancoDiluvio* banco)
{
    const Diluvio::Misura m = co_await banco->misura();
    if (m.altro != 0)
        throw std::runtime_error("il postino non ha rifiutato come tale ogni firma falsa");
    std::printf("soli_ms=%.2f diluvio_ms=%.2f firme_false=%d\n", mediana(m.soli), mediana(m.sottoDiluvio),
                m.rifiutati);
    std::printf("ratio=%.2f\n", mediana(m.sottoDiluvio) / mediana(m.soli));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BancoDiluvio banco;
    return eseguiNelCiclo(misura(&banco), "bench-diluvio");
}
