// Synchronising and decrypting a 5,000-item vault served over loopback by a
// vault-prova process of its own, so that only the client is measured: the
// seeding and the serving happen elsewhere. Prints the wall time and the
// client's CPU (every thread of this process) per sync. Last line:
// secondi=<median of the runs>.

#include "core/vault/vault.h"
#include "supporto/ciclo_bench.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <QCoreApplication>
#include <QCoroProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <vector>

using namespace serrapasso;

namespace {

constexpr int quante = 5000;
constexpr int ripetizioni = 7;

Json vaultGrande()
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
    return {{"account", {{{"email", "anna@esempio.it"}, {"password", "pw"}, {"iterazioni", 5000}}}},
            {"organizzazioni",
             {{{"nome", "Bottega"},
               {"membri", {"anna@esempio.it"}},
               {"raccolte", {{{"nome", "Progetto sito"}}, {{"nome", "Progetto api"}}}}}}},
            {"voci", voci}};
}

double cpuSecondi()
{
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return static_cast<double>(uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) +
           static_cast<double>(uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QCoro::Task<QString> indirizzoDi(QProcess* server)
{
    static const QRegularExpression forma(QStringLiteral("in ascolto su (http://[0-9.]+:[0-9]+)"));
    QString uscita;
    while (!forma.match(uscita).hasMatch()) {
        if (!co_await qCoro(server).waitForReadyRead(120'000))
            throw std::runtime_error("vault-prova non è partito");
        uscita += QString::fromUtf8(server->readAllStandardOutput());
    }
    co_return forma.match(uscita).captured(1);
}

QCoro::Task<> misura(QProcess* server)
{
    const QString indirizzo = co_await indirizzoDi(server);
    Vault vault(indirizzo, QStringLiteral("bench"), QStringLiteral("Serrapasso · bench"));
    co_await vault.accedi(QStringLiteral("anna@esempio.it"), QStringLiteral("pw"), std::nullopt, 0,
                          std::nullopt);
    co_await vault.sincronizza(); // warms the connection and the server's caches
    std::vector<double> tempi;
    std::vector<double> cpu;
    qsizetype trovate = 0;
    for (int i = 0; i < ripetizioni; ++i) {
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
    const QString seme = cartella.filePath(QStringLiteral("seme.json"));
    QFile file(seme);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(vaultGrande().dump())) < 0)
        return 1;
    file.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(SERRAPASSO_VAULT_PROVA),
                 {QStringLiteral("--dati"), cartella.filePath(QStringLiteral("vault")),
                  QStringLiteral("--porta"), QStringLiteral("0"), QStringLiteral("--semina"), seme});
    const int esito = prova::eseguiNelCiclo(misura(&server), "bench-sync");
    server.kill();
    server.waitForFinished();
    return esito;
}
