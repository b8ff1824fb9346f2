// The application as a person meets it: one device process with its window
// open (offscreen), a sandbox group founded, and a 5,000-item vault
// unlocked; the relay and the vault server are processes of their own. Prints
// the time from showing the window to the first drawn home screen, the
// resident memory once syncs have settled, and the peak. Run it inside a
// private keyring: tests/tessel/con_portachiavi.sh build/bin/bench-finestra
// The peak is counted from after the bench built its 5,000-item seed (the
// kernel's VmHWM is reset there): the seed is the bench's, not the
// application's. The peak of the whole process, seed included, is printed
// beside it. Last line: rss_mib=<peak resident memory since the seed was
// built> picco_con_seme_mib=<peak of the whole process>

#include "core/comune/memoria.h"
#include "e2e/banco.h"
#include "supporto/ciclo_bench.h"
#include "supporto/portachiavi_presente.h"
#include "supporto/vault_di_bench.h"
#include "ui/finestra_principale.h"
#include "ui/home/home.h"
#include "ui/radice.h"
#include "ui/tema.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

constexpr int vociNelVault = 5000;

// A line of /proc/self/status in MiB: VmRSS now, VmHWM the peak.
double memoriaMib(const char* chiave)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& riga : f.readAll().split('\n'))
        if (riga.startsWith(chiave))
            return riga.mid(static_cast<qsizetype>(qstrlen(chiave))).trimmed().split(' ').front().toDouble() /
                   1024.0;
    return 0;
}

// The group's vault: 5,000 items in the sandbox organization.
Json vociDiProva()
{
    Json voci = Json::array();
    for (int i = 0; i < vociNelVault; ++i)
        voci.push_back(Json{{"organizzazione", "Bottega"},
                            {"raccolte", Json::array({i % 2 ? "Progetto sito" : "Progetto api"})},
                            {"nome", "progetto" + std::to_string(i % 50) + "/voce-" + std::to_string(i)},
                            {"utente", "utente" + std::to_string(i)},
                            {"password", "password-segreta-" + std::to_string(i)},
                            {"uri", "https://servizio" + std::to_string(i) + ".esempio.it/login"},
                            {"note", "note della voce " + std::to_string(i)},
                            {"campi", {{"regione", "eu-west-1"}, {"ambiente", "produzione"}}}});
    return voci;
}

// Notes when a widget is first painted.
class PrimoDisegno : public QObject
{
public:
    explicit PrimoDisegno(QWidget* w)
        : QObject(w)
    {
        w->installEventFilter(this);
    }
    bool disegnato = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            disegnato = true;
        return QObject::eventFilter(o, e);
    }
};

QCoro::Task<> misura(QProcess* vault, QTemporaryDir* cartella, double piccoSeme)
{
    Banco banco(co_await indirizzoVaultProva(vault));
    const double avvio = memoriaMib("VmRSS:");
    DispositivoApp anna(QStringLiteral("anna"), cartella->filePath(QStringLiteral("anna")));
    co_await banco.fonda(anna);
    if (anna.app().attivo()->vault->voci().size() < vociNelVault)
        throw std::runtime_error("il vault non ha le voci attese");
    const double sbloccato = memoriaMib("VmRSS:");
    const double piccoSblocco = memoriaMib("VmHWM:");

    auto* radice = new Radice(anna.app());
    FinestraPrincipale finestra(radice, false);
    auto* primo = new PrimoDisegno(radice->home());
    QElapsedTimer tempo;
    tempo.start();
    finestra.mostraFinestra();
    // Named before the wait: GCC 12 destroys a capturing lambda's copy inside co_await twice.
    std::function<bool()> disegnato = [primo] { return primo->disegnato; };
    co_await finche(std::move(disegnato), "il primo disegno della home", 30'000);
    const double primoDisegnoMs = static_cast<double>(tempo.nsecsElapsed()) / 1e6;

    // The steady state: the vault client hands the sync's freed memory back
    // once syncs have settled.
    co_await QCoro::sleepFor(Vault::attesaRiordino + std::chrono::seconds(1));
    // Where it goes: the process before the group, with the vault unlocked
    // (and the peak of getting there), and now.
    std::printf("avvio_mib=%.1f sbloccato_mib=%.1f picco_sblocco_mib=%.1f\n", avvio, sbloccato, piccoSblocco);
    std::printf("voci=%lld primo_disegno_ms=%.1f rss_ora_mib=%.1f\n",
                anna.app().attivo()->vault->voci().size(), primoDisegnoMs, memoriaMib("VmRSS:"));
    // The kernel's peak since the reset; the one before it was the seed's.
    const double picco = memoriaMib("VmHWM:");
    std::printf("rss_mib=%.1f picco_con_seme_mib=%.1f\n", picco, std::max(picco, piccoSeme));
    finestra.permettiChiusura();
    finestra.close();
    anna.spegni();
}

} // namespace

int main(int argc, char** argv)
{
    restituisciGrandiBlocchi(); // as the application's main does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    applicaTema(app, false);
    if (!portachiaviPresente()) {
        std::fprintf(
            stderr, "bench-finestra: no Secret Service on the session bus; run it inside a private keyring:\n"
                    "  tests/tessel/con_portachiavi.sh build/bin/bench-finestra\n");
        return 1;
    }
    QTemporaryDir cartella;
    QProcess vault;
    avviaVaultProva(vault, QStringLiteral(SERRAPASSO_VAULT_PROVA), cartella,
                    semeBottega(vociDiProva(), Json::array({"Progetto sito", "Progetto api"})));
    // The seed's building is the bench's, not the application's: the peak
    // counts from here (writing 5 resets VmHWM).
    restituisciMemoriaLibera();
    const double piccoSeme = memoriaMib("VmHWM:");
    QFile azzera(QStringLiteral("/proc/self/clear_refs"));
    if (azzera.open(QIODevice::WriteOnly))
        azzera.write("5");
    azzera.close();
    const int esito = eseguiNelCiclo(misura(&vault, &cartella, piccoSeme), "bench-finestra");
    vault.kill();
    vault.waitForFinished();
    return esito;
}
