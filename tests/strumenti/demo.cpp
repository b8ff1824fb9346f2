// serrapasso-demo [--prova]: the whole system on this computer in a minute.
// A relay and a test vault seeded from demo/vault.json, a device of its own
// (its own folder and secure-store name: a user's real device key and vault
// session are never touched) that founds the group, unlocks the vault and
// pairs tessel, then the window; a few seconds later an agent asks for a
// password and the notification appears. On exit everything it started ends
// and its folder goes.
// --prova runs the same offscreen with an independent notification daemon
// that clicks "Una volta", and exits 0 once tessel has printed the value.

#include "e2e/banco.h"
#include "e2e/demone_notifiche.h"
#include "e2e/svuota_portachiavi.h"
#include "l10n/lingua.h"
#include "l10n/testi.h"
#include "notifiche/notifiche.h"
#include "piattaforma/custode_segreti.h"
#include "supporto/uscita.h"
#include "ui/finestra_principale.h"
#include "ui/home/home.h"
#include "ui/navigatore.h"
#include "ui/radice.h"
#include "ui/schede/apri_scheda.h"
#include "ui/tema.h"

#include <csignal>
#include <cstdio>
#include <QApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSocketNotifier>
#include <sys/socket.h>
#include <unistd.h>

using namespace serrapasso;
using namespace serrapasso::prova;
using namespace std::chrono_literals;

namespace {

const QString voceDemo = QStringLiteral("sito/db");

// Ctrl+C and a terminal's hang-up end the demo through the event loop, so
// every process it started is still ended and its folder removed.
int coppia[2] = {-1, -1};

void alSegnale(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(coppia[0], &c, 1);
}

void scrivi(const QString& testo)
{
    std::printf("%s\n", qPrintable(testo));
    std::fflush(stdout);
}

QCoro::Task<> svolgi(Banco& banco, DispositivoApp& io, bool prova, int* codice,
                     Attesa<bool>::Risolutore* fermati, Attesa<bool>* fine)
{
    co_await banco.fonda(io);

    std::unique_ptr<DemoneNotifiche> demone;
    if (prova) {
        demone = std::make_unique<DemoneNotifiche>();
        co_await finche([] { return DemoneNotifiche::pronto(); }, "il demone delle notifiche");
    }

    auto* radice = new Radice(io.app());
    FinestraPrincipale finestra(radice, false);
    finestra.setWindowTitle(Testi::di(linguaScelta(io.app().lingua(), QLocale().uiLanguages())).titolo);
    QObject::connect(&finestra, &FinestraPrincipale::esci, &finestra, [fermati] { (*fermati)(true); });
    // The pending list opens cards on the window's navigator, as in the application.
    QObject::connect(radice->home(), &Home::apriScheda, &finestra,
                     [&finestra, &io](const QString& tipo, const QString& id) {
                         apriScheda(*finestra.navigatore(), io.app(), tipo, id);
                     });
    // A card from a notification: the window first, then the item's group, then its card.
    Notifiche::Aperture aperture =
        Notifiche::Aperture::perTipo([&finestra] { finestra.mostraFinestra(); },
                                     [&finestra, &io](const QString& tipo, const QString& id) {
                                         finestra.mostraFinestra();
                                         apriScheda(*finestra.navigatore(), io.app(), tipo, id);
                                     });
    Notifiche notifiche(io.app(), std::move(aperture));
    co_await notifiche.avvia();
    finestra.mostraFinestra();

    // With --prova the daemon picks tessel's code on the pairing's notification,
    // as a person would; otherwise the demo picks it itself.
    Banco::SceltaCodice dalDemone = [](DispositivoApp&, QString id, QString scelto) -> QCoro::Task<> {
        const QString azione = QStringLiteral("abbina|") + id + u'|' + scelto;
        // Named before the wait: GCC 12 destroys a capturing lambda's copy inside co_await twice.
        std::function<bool()> mostrata = [azione] { return DemoneNotifiche::idCon(azione) != 0; };
        co_await finche(std::move(mostrata), "la notifica dell'abbinamento");
        if (!DemoneNotifiche::clic(DemoneNotifiche::idCon(azione), azione))
            throw std::runtime_error("il demone non ha emesso la scelta del codice");
    };
    if (!prova)
        dalDemone = {};
    co_await banco.abbinaTessel(io, QString(), QString(), std::move(dalDemone));
    scrivi(QStringLiteral("demo: gruppo «Bottega» fondato su %1, vault sbloccato, tessel abbinato")
               .arg(banco.postino.indirizzo()));
    // For the suite: a failure after the secure store was filled must empty it as well.
    if (qEnvironmentVariableIsSet("SERRAPASSO_DEMO_GUASTO"))
        throw std::runtime_error("guasto chiesto da SERRAPASSO_DEMO_GUASTO");

    const QString tessel = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessel"));
    scrivi(QStringLiteral(
               "\nFra qualche secondo un agente chiede la password di «%1»: approvala dalla notifica o "
               "dalla finestra.\nPer chiedere tu, come un agente, in un altro terminale:\n"
               "  export TESSEL_HOME=%2\n"
               "  %3 chiedi %1 --motivo \"una prova\" --campi password\n"
               "Ctrl+C (o «Esci» nella finestra) chiude la demo e cancella la sua cartella.\n")
               .arg(voceDemo, banco.casaTessel.path(), tessel));

    // A person reads the lines above first; the suite's run asks at once.
    if (!prova)
        co_await QCoro::sleepFor(3s);
    const QStringList domanda{QStringLiteral("chiedi"),     voceDemo,
                              QStringLiteral("--motivo"),   QStringLiteral("la demo: collegarsi al database"),
                              QStringLiteral("--campi"),    QStringLiteral("password"),
                              QStringLiteral("--sessione"), QStringLiteral("demo")};
    std::unique_ptr<QProcess> agente = banco.tessel(domanda);
    const auto arrivata = co_await io.prossimo<EvRichiesta>();
    const QString id = arrivata->richiesta.id;
    scrivi(QStringLiteral("demo: richiesta %1 in attesa").arg(id));

    if (prova) {
        const QString unaVolta = QStringLiteral("una-volta|") + id;
        co_await finche([&unaVolta] { return DemoneNotifiche::azioniMostrate().contains(unaVolta); },
                        "la notifica della richiesta");
        if (!DemoneNotifiche::clic(DemoneNotifiche::idCon(unaVolta), unaVolta))
            throw std::runtime_error("il demone non ha emesso l'azione");
        const Uscita u = co_await Banco::fine(agente.get());
        scrivi(QStringLiteral("demo: tessel è uscito con %1").arg(u.codice));
        *codice = u.codice == 0 && !u.out.trimmed().isEmpty() ? 0 : 1;
        if (*codice != 0)
            scrivi(QStringLiteral("demo: tessel non ha ricevuto il valore: ") + u.err);
        else
            scrivi(QStringLiteral("demo: approvata dalla notifica, tessel ha stampato il valore"));
        // What it started and ends on exit, for the suite to check that nothing stays.
        scrivi(QStringLiteral("demo: processi %1 %2").arg(banco.postino.pid()).arg(demone->pid()));
    } else {
        co_await *fine;
        *codice = 0; // stopped by the person (Ctrl+C, «Esci»): a clean end
    }
    if (agente->state() != QProcess::NotRunning) {
        agente->kill();
        agente->waitForFinished(5000);
    }
    finestra.permettiChiusura();
    finestra.close();
}

QCoro::Task<> esegui(bool prova, int* codice, Attesa<bool>::Risolutore* fermati, Attesa<bool>* fine)
{
    QFile file(QStringLiteral(SERRAPASSO_DEMO_VAULT));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("demo/vault.json non leggibile");
    Banco banco(std::nullopt, Json::parse(file.readAll().toStdString()));
    scrivi(QStringLiteral("demo: cartella %1").arg(banco.cartella.path()));
    // The demo device's own folder and secure-store name (see DispositivoApp).
    DispositivoApp io{QStringLiteral("demo"), banco.cartella.filePath(QStringLiteral("dispositivo"))};
    std::exception_ptr guasto;
    try {
        co_await svolgi(banco, io, prova, codice, fermati, fine);
    } catch (...) {
        guasto = std::current_exception();
    }
    // On every end, a failed one too, both secure-store services it used are
    // emptied: the device's and tessel's (its host key, sessions and tokens).
    // One that could not be emptied is said, and the demo then fails.
    io.spegni();
    const QString tessel = QStringLiteral("tessel:") + QDir(banco.casaTessel.path()).absolutePath();
    for (const QString& servizio : {io.servizioSegreti(), tessel}) {
        try {
            svuotaServizio(servizio);
            scrivi(QStringLiteral("demo: portachiavi %1 svuotato").arg(servizio));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "demo: il portachiavi %s resta pieno: %s\n", qPrintable(servizio), e.what());
            *codice = 1;
        }
    }
    if (guasto)
        std::rethrow_exception(guasto);
}

} // namespace

int main(int argc, char** argv)
{
    const bool prova = argc > 1 && QByteArray(argv[1]) == "--prova";
    if (prova && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("serrapasso-demo"));
    QApplication::setQuitOnLastWindowClosed(false);
    applicaTema(app, scuroDaPalette(QApplication::palette()));

    ::socketpair(AF_UNIX, SOCK_STREAM, 0, coppia);
    std::signal(SIGINT, alSegnale);
    std::signal(SIGTERM, alSegnale);
    std::signal(SIGHUP, alSegnale);
    Attesa<bool> fine;
    Attesa<bool>::Risolutore fermati = fine.risolutore();
    QSocketNotifier segnali(coppia[1], QSocketNotifier::Read);
    QObject::connect(&segnali, &QSocketNotifier::activated, &app, [&fermati] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(coppia[1], &c, 1);
        fermati(true);
    });

    int codice = 1;
    [](QApplication* a, bool p, int* c, Attesa<bool>::Risolutore* f, Attesa<bool>* w) -> QCoro::Task<> {
        try {
            co_await esegui(p, c, f, w);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "demo: %s\n", e.what());
            *c = 1;
        }
        a->quit();
    }(&app, prova, &codice, &fermati, &fine);
    QApplication::exec();
    return codice;
}
