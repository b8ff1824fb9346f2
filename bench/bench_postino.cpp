// Load on a real postino over loopback: 200 devices on the socket, 50 hosts
// asking at once; a colleague's device answers each request as it arrives.
//
//   bench-postino [sqlite] [postgresql] [postgresql-2] [STORE=/path/to/postino …]
//
// runs each named store in turn, in one run (default: sqlite); STORE=PATH
// runs that store on another relay binary (a baseline), and the last line
// then compares the last two runs: ratio_req_s=<last/previous>. postgresql-2
// is two relay processes of the group on one PostgreSQL, each device and
// host on the process a hash of its key picks: half of all answers cross
// processes, the worst case a balancer can make of one group.
// One line per store: modo=<store> req_s=<n> p50_ms=<n> p99_ms=<n>
// rss_mib=<n> (the relays' peak RSS, summed) cpu_postino_s cpu_postgres_s,
// after one with the relay's CPU per request beside what five signature
// checks cost on this machine (cpu_postino_ms_req, firme_ms_req, their ratio),
// and one with the bench's own CPU (cpu_clienti_s): it shares the cores.

#include "postino/clienti_di_prova.h"
#include "postino/host_di_prova.h"
#include "postino/http_leggero.h"
#include "postino/postgres_di_prova.h"
#include "postino/postino_di_prova.h"
#include "supporto/ciclo_bench.h"
#include "supporto/registro_di_prova.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <vector>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

constexpr int colleghi = 199; // with the owner's device: 200 devices
constexpr int numeroHost = 50;
constexpr int perHost = 200;

using Orologio = std::chrono::steady_clock;

// CPU seconds a process has used (user + system), from /proc.
double cpuSecondi(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray testo = stat.readAll();
    const QList<QByteArray> campi = testo.mid(testo.lastIndexOf(')') + 2).split(' ');
    return (campi.value(11).toDouble() + campi.value(12).toDouble()) / 100.0; // utime, stime in ticks
}

// A server's own CPU and that of its children still running (PostgreSQL's backends).
double cpuConFigli(qint64 pid)
{
    double totale = cpuSecondi(pid);
    for (const QString& voce : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numero = false;
        const qint64 figlio = voce.toLongLong(&numero);
        if (!numero)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(figlio));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray testo = stat.readAll();
        if (testo.mid(testo.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == pid)
            totale += cpuSecondi(figlio);
    }
    return totale;
}

double rssPiccoMib(qint64 pid)
{
    QFile stato(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stato.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& riga : stato.readAll().split('\n'))
        if (riga.startsWith("VmHWM:"))
            return riga.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

QCoro::Task<> pubblica(Http& http, Json busta)
{
    const RispostaPostino r = co_await http.post(QStringLiteral("/v1/registro"), std::move(busta));
    if (r.stato != 200)
        throw std::runtime_error("registro: " + r.errore().toStdString());
}

// A colleague's device answers every request it receives; fire and forget,
// so failures are counted, never lost.
QCoro::Task<> rispondi(HttpLeggero& http, const Protocollo& protocollo, const Firmatario& chiave,
                       Json messaggio, int* errori)
{
    try {
        const Json richiesta = protocollo.apri(messaggio["busta"], QStringLiteral("richiesta"));
        const Json dati{{"richiesta", richiesta["id"]},
                        {"esito", "approvata"},
                        {"modo", "una-volta"},
                        {"permesso", nullptr},
                        {"voce", richiesta["voce"]},
                        {"scade", nullptr},
                        {"nota", nullptr},
                        {"sigillo", "x"},
                        {"creata", protocollo.adesso()}};
        const Json corpo{{"busta", protocollo.busta(QStringLiteral("risposta"), dati, chiave)}};
        QByteArray testo = QByteArray::fromStdString(corpo.dump());
        const RispostaPostino r = co_await http.post(QStringLiteral("/v1/risposte"), std::move(testo));
        if (r.stato != 200)
            ++*errori;
    } catch (const std::exception&) {
        ++*errori;
    }
}

// Which relay process a key talks to.
std::size_t processoDi(const QString& pub, std::size_t quanti)
{
    return qHash(pub, 0) % quanti; // seed 0: the same placement every run
}

QCoro::Task<> chiedi(const PostinoDiProva& postino, const Protocollo& protocollo, const HostDiProva& host,
                     int h, std::vector<double>* latenze)
{
    HttpLeggero http(postino.indirizzo());
    for (int n = 0; n < perHost; ++n) {
        const QString id = QStringLiteral("h%1-r%2-xxxxxx").arg(h).arg(n);
        const QString voce = QStringLiteral("p%1/db").arg((h * 7 + n) % colleghi);
        const QStringList campi{QStringLiteral("password")};
        const auto inizio = Orologio::now();
        const Json corpo{{"busta", host.richiesta(id, voce, campi)}};
        QByteArray testo = QByteArray::fromStdString(corpo.dump());
        const RispostaPostino inviata =
            co_await http.post(QStringLiteral("/v1/host/richieste"), std::move(testo));
        if (inviata.stato != 200)
            throw std::runtime_error("richiesta: " + inviata.errore().toStdString());
        for (;;) {
            const QString percorso =
                QStringLiteral("/v1/host/richieste/") + id + QStringLiteral("?attendi=30");
            const RispostaPostino e = co_await http.getFirmato(percorso, host.chiave(), protocollo);
            if (e.corpo["stato"] == "risposta")
                break;
            if (e.corpo["stato"] != "in-attesa")
                throw std::runtime_error("esito inatteso: " + e.corpo.dump());
        }
        latenze->push_back(std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count());
    }
}

// What the signatures alone cost per request: about five Ed25519 checks
// (the host's request and session envelopes, the device's answer, the signed
// headers of the calls), timed here on this machine.
double firmeMsPerRichiesta()
{
    const Protocollo protocollo;
    const Firmatario chi = chiave(7);
    const Json busta =
        protocollo.busta(QStringLiteral("prova"), Json{{"id", "x"}, {"campi", {"password"}}}, chi);
    constexpr int giri = 4000;
    const auto inizio = Orologio::now();
    for (int i = 0; i < giri; ++i)
        (void)protocollo.apri(busta);
    const double ms = std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count();
    return 5.0 * ms / giri;
}

// Requests a second of each run, in order.
struct Misure
{
    std::vector<double> reqS, p50;
};

QCoro::Task<> carico(QString modo, QString programma, std::shared_ptr<Misure> misure)
{
    Protocollo protocollo;
    // Every device and host of the bench connects from loopback.
    QStringList argomenti{QStringLiteral("--connessioni-per-indirizzo"), QStringLiteral("1000")};
    const bool postgres = modo.startsWith(QLatin1String("postgresql"));
    if (postgres)
        argomenti << QStringLiteral("--archivio") << PostgresDiProva::delProgramma().indirizzo()
                  << QStringLiteral("--istanza") << istanzaNuova();
    std::vector<std::unique_ptr<PostinoDiProva>> postini;
    postini.push_back(std::make_unique<PostinoDiProva>(argomenti, programma));
    if (modo == QLatin1String("postgresql-2"))
        postini.push_back(std::make_unique<PostinoDiProva>(argomenti, programma));
    PostinoDiProva& postino = *postini.front();
    Http http(postino.indirizzo());
    Registro registro(protocollo, protocollo.adesso());

    const Firmatario titolare = chiave(1);
    if (postino.fissaGenesi(titolare.pub()) != 0)
        throw std::runtime_error("fissa-genesi non riuscito");
    co_await pubblica(http, registro.genesi(titolare));
    std::deque<Firmatario> chiaviColleghi;
    for (int i = 0; i < colleghi; ++i) {
        const QString progetto = QStringLiteral("p%1").arg(i);
        const QString email = QStringLiteral("collega%1@esempio.it").arg(i);
        const QStringList ambiti{progetto};
        co_await pubblica(http, registro.ambito(titolare, progetto));
        co_await pubblica(http, registro.persona(titolare, email, QStringLiteral("collega"), ambiti));
        chiaviColleghi.push_back(chiave(1000 + i));
        co_await pubblica(http, registro.dispositivo(titolare, chiaviColleghi.back().pub(), email));
    }
    std::deque<HostDiProva> host;
    for (int h = 0; h < numeroHost; ++h) {
        host.emplace_back(chiave(5000 + h), protocollo, h + 1);
        co_await pubblica(http, registro.host(titolare, host.back().pub()));
    }

    // Devices: the owner's reads and drops what it gets; each colleague answers
    // through the process its key is placed on.
    int errori = 0;
    std::vector<std::unique_ptr<HttpLeggero>> reti;
    for (const auto& p : postini)
        reti.push_back(std::make_unique<HttpLeggero>(p->indirizzo()));
    const auto diConnessione = [](const Json& m) {
        return m["tipo"] == "benvenuto" || m["tipo"] == "errore";
    };
    std::vector<std::unique_ptr<DispositivoDiProva>> dispositivi;
    dispositivi.push_back(std::make_unique<DispositivoDiProva>(titolare, protocollo));
    dispositivi.back()->suMessaggio([diConnessione](const Json& m) { return !diConnessione(m); });
    for (int i = 0; i < colleghi; ++i) {
        auto d =
            std::make_unique<DispositivoDiProva>(chiaviColleghi[static_cast<std::size_t>(i)], protocollo);
        HttpLeggero* rete = reti[processoDi(d->pub(), postini.size())].get();
        DispositivoDiProva* questo = d.get();
        d->suMessaggio([rete, questo, &protocollo, &errori, diConnessione](const Json& m) {
            if (m["tipo"] == "richiesta")
                rispondi(*rete, protocollo, questo->chiave(), m, &errori);
            return !diConnessione(m);
        });
        dispositivi.push_back(std::move(d));
    }
    for (const auto& d : dispositivi)
        if (!co_await d->collegati(postini[processoDi(d->pub(), postini.size())]->indirizzoWs()))
            throw std::runtime_error("un dispositivo non entra");

    // Tasks start at once and run side by side; they are awaited in turn.
    std::vector<std::vector<double>> latenze(numeroHost);
    std::vector<QCoro::Task<>> compiti;
    const auto inizio = Orologio::now();
    const auto cpuPostini = [&] {
        double totale = 0;
        for (const auto& p : postini)
            totale += cpuSecondi(p->pid());
        return totale;
    };
    const auto cpuPostgres = [&] {
        return postgres ? cpuConFigli(PostgresDiProva::delProgramma().pid()) : 0.0;
    };
    const double cpuPostino = cpuPostini();
    const double cpuServer = cpuPostgres();
    const double cpuNostra = cpuSecondi(QCoreApplication::applicationPid());
    for (int h = 0; h < numeroHost; ++h) {
        const HostDiProva& questo = host[static_cast<std::size_t>(h)];
        compiti.push_back(chiedi(*postini[processoDi(questo.pub(), postini.size())], protocollo, questo, h,
                                 &latenze[static_cast<std::size_t>(h)]));
    }
    for (auto& compito : compiti)
        co_await std::move(compito);
    const double secondi = std::chrono::duration<double>(Orologio::now() - inizio).count();

    std::vector<double> tutte;
    for (const auto& l : latenze)
        tutte.insert(tutte.end(), l.begin(), l.end());
    std::sort(tutte.begin(), tutte.end());
    const auto quantile = [&](double q) {
        return tutte[static_cast<std::size_t>(q * static_cast<double>(tutte.size() - 1))];
    };
    double rss = 0;
    for (const auto& p : postini)
        rss += rssPiccoMib(p->pid());
    std::printf("modo=%s richieste=%zu secondi=%.2f errori=%d cpu_clienti_s=%.2f\n", qPrintable(modo),
                tutte.size(), secondi, errori, cpuSecondi(QCoreApplication::applicationPid()) - cpuNostra);
    const double cpuRelay = cpuPostini() - cpuPostino;
    const double msPerRichiesta = 1000.0 * cpuRelay / static_cast<double>(tutte.size());
    const double firme = firmeMsPerRichiesta();
    std::printf("modo=%s cpu_postino_ms_req=%.3f firme_ms_req=%.3f rapporto_firme=%.2f\n", qPrintable(modo),
                msPerRichiesta, firme, msPerRichiesta / firme);
    std::printf(
        "modo=%s req_s=%.0f p50_ms=%.2f p99_ms=%.2f rss_mib=%.1f cpu_postino_s=%.2f cpu_postgres_s=%.2f\n",
        qPrintable(modo), static_cast<double>(tutte.size()) / secondi, quantile(0.50), quantile(0.99), rss,
        cpuRelay, cpuPostgres() - cpuServer);
    std::fflush(stdout);
    misure->reqS.push_back(static_cast<double>(tutte.size()) / secondi);
    misure->p50.push_back(quantile(0.50));
}

QCoro::Task<> tutti(QStringList modi)
{
    auto misure = std::make_shared<Misure>();
    for (const QString& voce : modi) {
        const QString modo = voce.section(u'=', 0, 0);
        const QString programma = voce.section(u'=', 1);
        if (modo != QLatin1String("sqlite") && modo != QLatin1String("postgresql") &&
            modo != QLatin1String("postgresql-2"))
            throw std::runtime_error("modo sconosciuto: " + modo.toStdString() +
                                     " (sqlite, postgresql, postgresql-2)");
        co_await carico(modo, programma, misure);
    }
    const std::size_t n = misure->reqS.size();
    if (n >= 2)
        std::printf("ratio_req_s=%.3f ratio_p50=%.3f\n", misure->reqS[n - 1] / misure->reqS[n - 2],
                    misure->p50[n - 1] / misure->p50[n - 2]);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList modi = QCoreApplication::arguments().mid(1);
    if (modi.isEmpty())
        modi = {QStringLiteral("sqlite")};
    for (const QString& voce : std::as_const(modi)) {
        const QString modo = voce.section(u'=', 0, 0);
        if (modo != QLatin1String("sqlite") && modo != QLatin1String("postgresql") &&
            modo != QLatin1String("postgresql-2")) {
            std::fprintf(
                stderr,
                "bench-postino: modo sconosciuto: %s\n"
                "uso: bench-postino [sqlite] [postgresql] [postgresql-2] [MODO=/percorso/di/postino …]\n",
                qPrintable(modo));
            return 2;
        }
    }
    return eseguiNelCiclo(tutti(modi), "bench-postino");
}
