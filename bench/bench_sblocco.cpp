// The master key at 600,000 PBKDF2 rounds as the vault client derives it (on
// a worker, awaited on the event loop) against OpenSSL's bare
// PKCS5_PBKDF2_HMAC, and the longest stall of the event loop meanwhile; the
// whole unlock (prelogin, derivation, token, user key) is reported beside.
// Last line: ratio=<client/bare> stallo_ms=<longest gap between 1 ms ticks>.

#include "core/vault/vault.h"
#include "supporto/ciclo_bench.h"
#include "vault_prova/seminatore.h"
#include "vault_prova/server_vault.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <openssl/evp.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

using namespace serrapasso;

namespace {

constexpr int giri = 600'000;
constexpr int ripetizioni = 3;
const QString email = QStringLiteral("anna@esempio.it");
const QString password = QStringLiteral("cavallo batteria graffetta");

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double pbkdf2Nudo()
{
    unsigned char chiave[32];
    const QByteArray p = password.toUtf8();
    const QByteArray s = email.toUtf8();
    QElapsedTimer t;
    t.start();
    PKCS5_PBKDF2_HMAC(p.constData(), static_cast<int>(p.size()),
                      reinterpret_cast<const unsigned char*>(s.constData()), static_cast<int>(s.size()), giri,
                      EVP_sha256(), 32, chiave);
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

QCoro::Task<> misura(QString indirizzo)
{
    std::vector<double> client;
    std::vector<double> nudo;
    std::vector<double> accesso;
    qint64 stallo = 0;
    QElapsedTimer battito;
    QTimer metronomo;
    QObject::connect(&metronomo, &QTimer::timeout, [&] { stallo = std::max(stallo, battito.restart()); });
    for (int i = 0; i < ripetizioni; ++i) {
        nudo.push_back(pbkdf2Nudo());

        battito.start();
        metronomo.start(1);
        QElapsedTimer t;
        t.start();
        co_await masterKeyDaLavoratore(password, email, giri);
        client.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        metronomo.stop();

        // The whole unlock, for reference; its server shares this loop, so no stall is measured here.

        Vault vault(indirizzo, QStringLiteral("bench"), QStringLiteral("Serrapasso · bench"));
        t.restart();
        co_await vault.accedi(email, password, std::nullopt, 0, std::nullopt);
        accesso.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::cout << std::fixed << std::setprecision(3) << "accesso_ms=" << mediana(accesso)
              << " client_ms=" << mediana(client) << " nudo_ms=" << mediana(nudo)
              << " ratio=" << mediana(client) / mediana(nudo) << " stallo_ms=" << stallo << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir cartella;
    ArchivioVault archivio(cartella.filePath(QStringLiteral("vault.sqlite")));
    creaAccount(archivio, email, QStringLiteral("Anna"), password, giri);
    ServerVault server(archivio, {});
    const quint16 porta = server.listen(QHostAddress::LocalHost, 0);

    return prova::eseguiNelCiclo(misura(QStringLiteral("http://127.0.0.1:%1").arg(porta)), "bench-sblocco");
}
