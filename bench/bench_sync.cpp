// Synchronising and decrypting a 5,000-item vault served over loopback by a
// vault-prova process of its own, so that only the client is measured: the
// seeding and the serving happen elsewhere. Prints the wall time and the
// client's CPU (every thread of this process) per sync. Last line:
// secondi=<median of the runs>.

#include "core/vault/vault.h"
#include "supporto/ciclo_bench.h"
#include "supporto/vault_di_bench.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <vector>

using namespace serrapasso;

namespace {

// Sets the size of the seeded vault and also the count misura expects back, so both change
// together.
constexpr int quante = 5000;
constexpr int ripetizioni = 7;

// The index spreads the items: 50 name prefixes with 100 items each, the two collections in turn,
// and chiave_propria true on every third. Item 4 becomes progetto4/voce-4 in Progetto api, with
// chiave_propria false because 4 % 3 is 1.
Json vociGrandi()
{
    Json voci = Json::array();
    for (int i = 0; i < quante; ++i) {
        voci.push_back({{"organizzazione", "Bottega"},
                        {"raccolte", {i % 2 ? "Progetto sito" : "Progetto api"}},
                        {"nome", "progetto" + std::to_string(i % 50) + "/voce-" + std::to_string(i)},
                        {"utente", "utente" + std::to_string(i)},
                        {"password", "password-segreta-" + std::to_string(i)},
                        {"uri", "https://servizio" + std::to_string(i) + ".esempio.it/login"},
                        {"note", "note della voce " + std::to_string(i)},
                        {"campi", {{"regione", "eu-west-1"}, {"ambiente", "produzione"}}},
                        {"chiave_propria", i % 3 == 0}});
    }
    return voci;
}

// Sums user and system time since the process began, so only the difference of two calls is
// useful. The server is a child process and RUSAGE_SELF leaves it out. With several threads busy,
// the difference can exceed the wall time.
double cpuSecondi()
{
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

double mediana(std::vector<double> v)
{
    // Sorts its own copy, so the caller's runs keep their order. Seven runs give index 3, the
    // fourth smallest; the vector must not be empty.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QCoro::Task<> misura(QProcess* server)
{
    const QString indirizzo = co_await prova::indirizzoVaultProva(server);
    Vault vault(indirizzo, QStringLiteral("bench"), QStringLiteral("Serrapasso · bench"));
    co_await vault.accedi(QStringLiteral("anna@esempio.it"), QStringLiteral("pw-anna"), std::nullopt, 0,
                          std::nullopt);
    co_await vault.sincronizza(); // warms the connection and the server's caches
    std::vector<double> tempi;
    std::vector<double> cpu;
    qsizetype trovate = 0;
    for (int i = 0; i < ripetizioni; ++i) {
        // Read before the wall timer starts and again after it is read, so the CPU interval
        // encloses the timed sync.
        const double cpuPrima = cpuSecondi();
        QElapsedTimer t;
        t.start();
        const QList<Voce> voci = co_await vault.sincronizza();
        tempi.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
        cpu.push_back(cpuSecondi() - cpuPrima);
        trovate = voci.size();
    }
    if (trovate != quante)
        throw std::runtime_error("il vault non ha le voci attese");
    std::cout << std::fixed << std::setprecision(3) << "voci=" << trovate << " cpu_client_s=" << mediana(cpu)
              << " secondi=" << mediana(tempi) << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cartella;
    QProcess server;
    // The collection names must match the ones vociGrandi puts in its items.
    prova::avviaVaultProva(server, QStringLiteral(SERRAPASSO_VAULT_PROVA), cartella,
                           prova::semeBottega(vociGrandi(), Json::array({"Progetto sito", "Progetto api"})));
    const int esito = prova::eseguiNelCiclo(misura(&server), "bench-sync");
    // kill only sends the signal; waiting lets the process end before the temporary directory,
    // declared earlier and so destroyed later, is removed.
    server.kill();
    server.waitForFinished();
    return esito;
}
