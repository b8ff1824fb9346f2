// A burst of ten requests from one agent session, decided with one press of
// its grouped notification ("tutte-una-volta"), timed from the first request
// to the last value printed. Beside it in the same run, as the baseline, the
// same ten requests from ten sessions, each pressed on its own notification
// as soon as all are shown. Rounds interleaved, medians. The notification
// server is a fake one on the private session bus, the relay, the vault and
// tessel are real:
//   tests/tessel/con_portachiavi.sh build/bin/bench-raffica
// Last line: raffica_ms=<n> singole_ms=<n> rapporto=<raffica/singole>

#include "e2e/banco.h"
#include "notifiche/notifiche.h"
#include "notifiche/server_notifiche.h"
#include "supporto/ciclo_bench.h"
#include "supporto/portachiavi_presente.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <QCoreApplication>
#include <vector>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

constexpr int quante = 10;
constexpr int giri = 5;

using Orologio = std::chrono::steady_clock;

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Banco10
{
public:
    Banco10()
        : fuori(QStringLiteral("bench-raffica"))
    {}

    QCoro::Task<> prepara()
    {
        co_await banco.fonda(anna);
        co_await banco.abbinaTessel(anna);
        notifiche = std::make_unique<Notifiche>(anna.app(), Notifiche::Aperture{});
        co_await notifiche->avvia();
    }

    // Ten requests; `sessione(i)` names each one's session. The ids in arrival order.
    QCoro::Task<QStringList> chiedi(std::function<QString(int)> sessione)
    {
        anna.dimentica();
        processi.clear();
        for (int i = 0; i < quante; ++i)
            processi.push_back(banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), sessione(i))));
        QStringList ids;
        for (int i = 0; i < quante; ++i)
            ids.append((co_await anna.prossimo<EvRichiesta>())->richiesta.id);
        co_return ids;
    }

    // Waits for every tessel to print its value.
    QCoro::Task<> fine()
    {
        for (auto& p : processi) {
            const Uscita u = co_await Banco::fine(p.get());
            if (u.codice != 0 || u.out != QStringLiteral("s3gr3t0\n"))
                throw std::runtime_error("tessel non ha stampato il valore: " + u.err.toStdString());
        }
        processi.clear();
    }

    bool mostrata(const QString& azione, const QString& titolo = QString()) const
    {
        const auto& m = fuori.server.mostrate;
        return std::any_of(m.cbegin(), m.cend(), [&](const ServerNotifiche::Mostrata& n) {
            return n.azioni.contains(azione) && (titolo.isEmpty() || n.titolo.startsWith(titolo));
        });
    }
    uint idCon(const QString& azione) const
    {
        const auto& m = fuori.server.mostrate;
        for (auto it = m.crbegin(); it != m.crend(); ++it)
            if (it->azioni.contains(azione))
                return it->id;
        return 0;
    }

    ServerSulBus fuori;
    Banco banco;
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    std::unique_ptr<Notifiche> notifiche;
    std::vector<std::unique_ptr<QProcess>> processi;
};

QCoro::Task<double> raffica(Banco10& b, int giro)
{
    const auto inizio = Orologio::now();
    std::function<QString(int)> sessione = [giro](int) { return QStringLiteral("raffica-%1").arg(giro); };
    const QStringList ids = co_await b.chiedi(std::move(sessione));
    const QString tutte = QStringLiteral("tutte-una-volta|") + ids.front();
    const QString titolo = QString::number(quante) + QStringLiteral(" richieste");
    co_await finche([&b, &tutte, &titolo] { return b.mostrata(tutte, titolo); }, "la raffica di dieci");
    b.fuori.bus.send(azione(b.idCon(tutte), tutte));
    co_await b.fine();
    co_return std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count();
}

QCoro::Task<double> singole(Banco10& b, int giro)
{
    const auto inizio = Orologio::now();
    std::function<QString(int)> sessione = [giro](int i) {
        return QStringLiteral("singola-%1-%2").arg(giro).arg(i);
    };
    const QStringList ids = co_await b.chiedi(std::move(sessione));
    co_await finche(
        [&b, &ids] {
            return std::all_of(ids.cbegin(), ids.cend(), [&b](const QString& id) {
                return b.mostrata(QStringLiteral("una-volta|") + id);
            });
        },
        "dieci notifiche");
    for (const QString& id : ids)
        b.fuori.bus.send(
            azione(b.idCon(QStringLiteral("una-volta|") + id), QStringLiteral("una-volta|") + id));
    co_await b.fine();
    co_return std::chrono::duration<double, std::milli>(Orologio::now() - inizio).count();
}

QCoro::Task<> misura()
{
    Banco10 b;
    co_await b.prepara();
    std::vector<double> r, s;
    for (int giro = 0; giro < giri; ++giro) {
        r.push_back(co_await raffica(b, giro));
        s.push_back(co_await singole(b, giro));
    }
    const double mr = mediana(r);
    const double ms = mediana(s);
    std::printf("raffica_ms=%.1f singole_ms=%.1f rapporto=%.2f\n", mr, ms, mr / ms);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "bench-raffica takes no arguments; run it inside a private keyring:\n"
                             "  tests/tessel/con_portachiavi.sh build/bin/bench-raffica\n");
        return 2;
    }
    if (!portachiaviPresente()) {
        std::fprintf(stderr,
                     "bench-raffica: no Secret Service on the session bus; run it inside a private keyring:\n"
                     "  tests/tessel/con_portachiavi.sh build/bin/bench-raffica\n");
        return 1;
    }
    return eseguiNelCiclo(misura(), "bench-raffica");
}
