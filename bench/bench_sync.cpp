// Synchronising and decrypting a 5,000-item vault served by vault-prova over
// loopback. Last line: secondi=<median of the runs>.

#include "core/vault/vault.h"
#include "supporto/ciclo_bench.h"
#include "vault_prova/seminatore.h"
#include "vault_prova/server_vault.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <vector>

using namespace serrapasso;

namespace {

constexpr int quante = 5000;
constexpr int ripetizioni = 5;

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

QCoro::Task<> misura(QString indirizzo)
{
    Vault vault(indirizzo, QStringLiteral("bench"), QStringLiteral("Serrapasso · bench"));
    co_await vault.accedi(QStringLiteral("anna@esempio.it"), QStringLiteral("pw"), std::nullopt, 0,
                          std::nullopt);
    std::vector<double> tempi;
    qsizetype trovate = 0;
    for (int i = 0; i < ripetizioni; ++i) {
        QElapsedTimer t;
        t.start();
        const QList<Voce> voci = co_await vault.sincronizza();
        tempi.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
        trovate = voci.size();
    }
    std::sort(tempi.begin(), tempi.end());
    std::cout << std::fixed << std::setprecision(3) << "voci=" << trovate
              << " secondi=" << tempi[tempi.size() / 2] << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cartella;
    ArchivioVault archivio(cartella.filePath(QStringLiteral("vault.sqlite")));
    semina(archivio, vaultGrande());
    ServerVault server(archivio, {});
    const quint16 porta = server.listen(QHostAddress::LocalHost, 0);

    return prova::eseguiNelCiclo(misura(QStringLiteral("http://127.0.0.1:%1").arg(porta)), "bench-sync");
}
