// The wall time and peak memory of `tessel chiedi` answered from a deposit at
// a real postino (a permission in force, no device online), median of several
// runs, beside the official Bitwarden CLI's `bw --version` when it is installed
// in build/strumenti. Last line: ms=<n> mib=<n> (and bw_ms, bw_mib).
// BENCH_TESSEL_PRIMA=<another tessel binary> measures it beside this one, on
// the same relay and files, runs interleaved: a before/after in one run.

#include "postino/clienti_di_prova.h"
#include "postino/host_di_prova.h"
#include "postino/postino_di_prova.h"
#include "supporto/ciclo_bench.h"
#include "supporto/registro_di_prova.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// POSIX leaves this declaration to the program. misura hands it to each child, which is how
// TESSEL_HOME, set in banco, reaches tessel.
extern char** environ;

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Odd, so the median is a real run: index 7 of the 15 sorted values.
constexpr int giri = 15;

// One run's figures, or the medians of several: wall time in milliseconds and peak resident memory
// in MiB.
struct Misura
{
    double ms = 0;
    double mib = 0;
};

// Runs a program to its end (output discarded): wall time and peak RSS.
Misura misura(const QStringList& comando)
{
    // Owns the bytes argv points into, so it must be complete before the pointers are taken and
    // must live until the spawn. posix_spawn wants writable, null-terminated strings and a null
    // pointer closing the list.
    std::vector<QByteArray> testi;
    for (const QString& a : comando)
        testi.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& t : testi)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    // Only descriptor 1 is redirected; the child's standard error stays that of the bench, so its
    // messages remain visible.
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    const auto inizio = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first element of the command must be a path to the
    // program. The clock is already running, so process creation counts in the time.
    if (posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("non parte: " + comando.front().toStdString());
    int stato = 0;
    rusage uso{};
    // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would keep the largest peak
    // of all children so far. It blocks the thread, so this event loop handles nothing until the
    // child ends.
    wait4(pid, &stato, 0, &uso);
    posix_spawn_file_actions_destroy(&azioni);
    // A run that crashes or exits non-zero stops the bench, since a quick failure would otherwise
    // pull the median down.
    if (!WIFEXITED(stato) || WEXITSTATUS(stato) != 0)
        throw std::runtime_error("uscito male: " + comando.join(u' ').toStdString());
    // Linux reports ru_maxrss in KiB: 51200 becomes 50.0 MiB.
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inizio).count(),
            static_cast<double>(uso.ru_maxrss) / 1024.0};
}

Misura mediana(const QStringList& comando)
{
    std::vector<double> ms, mib;
    for (int i = 0; i < giri; ++i) {
        const Misura m = misura(comando);
        ms.push_back(m.ms);
        mib.push_back(m.mib);
    }
    // Time and memory are sorted apart, so the two medians may come from different runs.
    std::sort(ms.begin(), ms.end());
    std::sort(mib.begin(), mib.end());
    return {ms[ms.size() / 2], mib[mib.size() / 2]};
}

// Creates the missing parent directories first, as segreti/ does not exist in the fresh temporary
// home. An existing file is truncated, and a short write throws.
void scrivi(const QString& file, const QByteArray& dati)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(dati) != dati.size())
        throw std::runtime_error("non scrivo " + file.toStdString());
}

// Waits for the relay's answer, so entries go in one at a time in the order banco makes them; any
// status but 200 ends the bench.
QCoro::Task<> pubblica(Http& http, Json busta)
{
    const RispostaPostino r = co_await http.post(QStringLiteral("/v1/registro"), std::move(busta));
    if (r.stato != 200)
        throw std::runtime_error("registro rifiutato");
}

QCoro::Task<> banco()
{
    const Protocollo protocollo;
    PostinoDiProva postino;
    Http http(postino.indirizzo());
    Registro registro(protocollo, protocollo.adesso());
    const Firmatario anna = chiave(1), host = chiave(40);
    // The genesis key is pinned at the relay before the first entry is posted, and it is the same
    // key that signs the genesis below.
    if (postino.fissaGenesi(anna.pub()) != 0)
        throw std::runtime_error("fissa-genesi non riuscito");
    const Json genesi = registro.genesi(anna);
    co_await pubblica(http, genesi);
    const Json perHost = registro.host(anna, host.pub());
    co_await pubblica(http, perHost);

    // tessel's files: paired with this relay, one session with a permission and its deposit.
    QTemporaryDir casa;
    // One fixed seed yields the session's key pair and is also the secret written for tessel. The
    // permission names its public key and the deposit is sealed to it, so all three must come from
    // the same seed.
    const QByteArray semeSessione(32, 'b');
    const CoppiaBusta sessione = CoppiaBusta::daSeme(semeSessione);
    scrivi(QDir(casa.path()).filePath(QStringLiteral("segreti/host")), host.seme());
    // The file name ends in banco, the value passed to --sessione below.
    scrivi(QDir(casa.path()).filePath(QStringLiteral("segreti/sessione-banco")), semeSessione);
    scrivi(QDir(casa.path()).filePath(QStringLiteral("tessel.json")),
           QByteArray::fromStdString(
               Json{{"postino", u8(postino.indirizzo())}, {"genesi", u8(anna.pub())}}.dump()));
    const QString voce = QStringLiteral("sito/db");
    const Json permesso = registro.permesso(
        anna, registro.datiPermesso(QStringLiteral("permesso-banco"), voce, host.pub(),
                                    QStringLiteral("sessione-sempre"), sessione.pub(), std::nullopt));
    co_await pubblica(http, permesso);
    // The permission id and the item name recur in the permission, in the sealed values and in the
    // deposit around them; change them together.
    const Json valori{
        {"permesso", "permesso-banco"}, {"voce", u8(voce)}, {"campi", {{"password", "s3greta"}}}};
    const Json deposito = protocollo.busta(QStringLiteral("deposito"),
                                           Json{{"permesso", "permesso-banco"},
                                                {"voce", u8(voce)},
                                                {"busta_pub", u8(sessione.pub())},
                                                {"sigillo", u8(protocollo.sigilla(valori, sessione.pub()))},
                                                {"revisione_voce", "r1"},
                                                {"creato", protocollo.adesso()}},
                                           anna);
    const RispostaPostino depositato = co_await http.post(QStringLiteral("/v1/depositi"), deposito);
    if (depositato.stato != 200)
        throw std::runtime_error("deposito rifiutato");

    // Must come before the first spawn, because a child gets the environment as it stands at that
    // moment.
    qputenv("TESSEL_HOME", casa.path().toLocal8Bit());
    const QStringList tessel{QStringLiteral(SERRAPASSO_TESSEL),
                             QStringLiteral("chiedi"),
                             voce,
                             QStringLiteral("--motivo"),
                             QStringLiteral("banco"),
                             QStringLiteral("--sessione"),
                             QStringLiteral("banco")};
    const QString prima = qEnvironmentVariable("BENCH_TESSEL_PRIMA");
    if (!prima.isEmpty()) {
        // Only the program path is replaced, so both binaries get identical arguments.
        QStringList altro = tessel;
        altro.front() = prima;
        std::vector<double> ms[2], mib[2];
        for (int i = 0; i < giri; ++i) {
            for (int quale = 0; quale < 2; ++quale) {
                // Index 0 is the other binary and index 1 this one. Alternating them within each
                // round spreads a drift in machine speed over both.
                const Misura m = misura(quale == 0 ? altro : tessel);
                ms[quale].push_back(m.ms);
                mib[quale].push_back(m.mib);
            }
        }
        for (int quale = 0; quale < 2; ++quale) {
            std::sort(ms[quale].begin(), ms[quale].end());
            std::sort(mib[quale].begin(), mib[quale].end());
        }
        // The ratio is this binary over the other: 40 ms against 50 ms prints 0.80, and below 1
        // means this one is faster.
        std::printf("prima: ms=%.1f mib=%.1f  dopo: ms=%.1f mib=%.1f  rapporto ms=%.2f\n", ms[0][giri / 2],
                    mib[0][giri / 2], ms[1][giri / 2], mib[1][giri / 2], ms[1][giri / 2] / ms[0][giri / 2]);
    }
    // Measured afresh even after a comparison, so the last line rests on 15 runs of its own.
    const Misura t = mediana(tessel);
    // The macro must expand to a string literal, as it is joined to the path at compile time.
    const QString bw = QStringLiteral(SERRAPASSO_STRUMENTI "/node_modules/.bin/bw");
    if (QFile::exists(bw)) {
        const Misura b = mediana({bw, QStringLiteral("--version")});
        std::printf("bw --version: ms=%.1f mib=%.1f\n", b.ms, b.mib);
        std::printf("ms=%.1f mib=%.1f bw_ms=%.1f bw_mib=%.1f\n", t.ms, t.mib, b.ms, b.mib);
    } else {
        std::printf("bw not installed in %s (./test installs it)\n", SERRAPASSO_STRUMENTI);
        std::printf("ms=%.1f mib=%.1f\n", t.ms, t.mib);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return eseguiNelCiclo(banco(), "bench-tessel");
}
