// Renders every screen built so far into PNG files, light and dark, Italian
// and English, wide and narrow: build/foto/<screen>[-<state>]-<light|dark>-<it|en>[-stretta].png.
// Runs offscreen inside the private keyring wrapper (scripts/foto); the home
// screen's state comes from a group founded on a real postino and vault-prova.

#include "e2e/banco.h"
#include "l10n/lingua.h"
#include "l10n/testi.h"
#include "supporto/attendi.h"
#include "ui/finestra_principale.h"
#include "ui/navigatore.h"
#include "ui/radice.h"
#include "ui/sblocco/dialogo_sblocco.h"
#include "ui/schede/scheda_richiesta.h"
#include "ui/tema.h"

#include <cstdio>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

struct Misura
{
    const char* suffisso;
    int larghezza;
    int altezza;
};
constexpr Misura misure[] = {{"", 1000, 700}, {"-stretta", 420, 760}};

int scatti = 0;

void salva(const QPixmap& immagine, const QString& cartella, const QString& nome)
{
    const QString file = QDir(cartella).filePath(nome + QStringLiteral("-it.png"));
    if (immagine.save(file))
        ++scatti;
    else
        std::fprintf(stderr, "foto: non riesco a scrivere %s\n", qPrintable(file));
}

// The window with the root view, and on top of it the card of `richiesta` when given.
void scatta(QApplication& app, AppStato& stato, const QString& cartella, const QString& nome,
            const QString& richiesta = QString())
{
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        for (const char* lingua : {"it", "en"}) {
            auto* radice = new Radice(stato);
            FinestraPrincipale finestra(radice, true);
            finestra.setWindowTitle(Testi::di(QString::fromLatin1(lingua)).titolo);
            if (!richiesta.isEmpty()) {
                GruppoApp* gruppo = stato.gruppoDiRichiesta(richiesta);
                finestra.navigatore()->apri(new SchedaRichiesta(stato, *gruppo,
                                                                *gruppo->motore->richieste().trova(richiesta),
                                                                Testi::di(QString::fromLatin1(lingua))));
            }
            for (const Misura& m : misure) {
                finestra.resize(m.larghezza, m.altezza);
                finestra.show();
                QCoreApplication::processEvents();
                const QString file = QDir(cartella).filePath(
                    QStringLiteral("%1-%2-%3%4.png")
                        .arg(nome, scuro ? QStringLiteral("dark") : QStringLiteral("light"),
                             QString::fromLatin1(lingua), QString::fromLatin1(m.suffisso)));
                if (finestra.grab().save(file))
                    ++scatti;
                else
                    std::fprintf(stderr, "foto: non riesco a scrivere %s\n", qPrintable(file));
            }
        }
    }
}

QCoro::Task<> tutte(QApplication& app, QString cartella)
{
    Banco banco;
    AppStato::Opzioni opzioni;
    opzioni.cartella = banco.cartella.filePath(QStringLiteral("mai-avviata"));
    AppStato ferma(opzioni);
    scatta(app, ferma, cartella, QStringLiteral("radice-avvio"));
    ferma.impostaErrore(
        QStringLiteral("avvio: nessun portachiavi del sistema (serve gnome-keyring o KWallet)"));
    scatta(app, ferma, cartella, QStringLiteral("radice-avvio-errore"));

    DispositivoApp io{QStringLiteral("foto"), banco.cartella.filePath(QStringLiteral("foto"))};
    co_await io.avvia();
    scatta(app, io.app(), cartella, QStringLiteral("radice-configurazione"));
    co_await banco.fondaGruppo(io);
    scatta(app, io.app(), cartella, QStringLiteral("radice-home"));

    // Scripted requests: an ordinary one, the catalog, a missing item, an item with a limit.
    co_await banco.abbinaTessel(io);
    AppStato::Operazione limite = [](Motore& m) {
        return m.impostaLimite(QStringLiteral("sito/smtp"), QStringLiteral("minuti:60"));
    };
    co_await io.app().esegui(std::move(limite));

    // A token: one approval gives it for the password; asking more fields with it needs a person again.
    auto primo = banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("gettone")));
    const auto daGettone = co_await io.prossimo<EvRichiesta>();
    const Scelta conToken{QStringLiteral("token-minuti"), 60};
    co_await io.app().decidi(daGettone->richiesta.id, conToken);
    co_await Banco::fine(primo.get());
    struct Chiesta
    {
        const char* nome;
        const char* voce;
        const char* campi;
    };
    const Chiesta chieste[] = {{"ordinaria", "sito/db", "username,password"},
                               {"catalogo", "@nomi", "nomi"},
                               {"mancante", "sito/manca", "password"},
                               {"limitata", "sito/smtp", "password"},
                               {"token", "sito/db", "username,password"}};
    std::vector<std::unique_ptr<QProcess>> agenti;
    std::vector<std::pair<QString, QString>> schede;
    for (const Chiesta& c : chieste) {
        agenti.push_back(banco.tessel(Banco::chiedi(QString::fromLatin1(c.voce), QString::fromLatin1(c.nome),
                                                    QString::fromLatin1(c.campi))));
        const auto r = co_await io.prossimo<EvRichiesta>();
        schede.emplace_back(QString::fromLatin1(c.nome), r->richiesta.id);
    }
    scatta(app, io.app(), cartella, QStringLiteral("home-richieste"));
    for (const auto& [nome, id] : schede)
        if (!io.motore().richieste().contiene(id))
            std::fprintf(stderr, "foto: la richiesta %s non è in attesa\n", qPrintable(nome));
    for (const auto& [nome, id] : schede)
        scatta(app, io.app(), cartella, QStringLiteral("richiesta-") + nome, id);
    for (auto& p : agenti) {
        p->kill();
        p->waitForFinished(10'000);
    }

    // A second group on its own relay: the home of the new one, the first one's count on the selector.
    PostinoDiProva secondo;
    co_await io.app().aggiungiGruppo();
    co_await banco.fondaGruppo(io, &secondo);
    scatta(app, io.app(), cartella, QStringLiteral("home-due-gruppi"));

    // The vault locked: the banner, and the unlock dialog in both stages.
    co_await io.app().bloccaVault();
    scatta(app, io.app(), cartella, QStringLiteral("home-vault-bloccato"));
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        const QString tema = scuro ? QStringLiteral("dark") : QStringLiteral("light");
        DialogoSblocco prima(io.app(), *io.app().attivo());
        prima.show();
        QCoreApplication::processEvents();
        salva(prima.grab(), cartella, QStringLiteral("sblocco-%1").arg(tema));
        DialogoSblocco seconda(io.app(), *io.app().attivo());
        seconda.findChild<QLineEdit*>(QStringLiteral("sblocco.email"))
            ->setText(QStringLiteral("dora@esempio.it"));
        seconda.findChild<QLineEdit*>(QStringLiteral("sblocco.password"))->setText(QStringLiteral("pw-dora"));
        seconda.show();
        seconda.findChild<QPushButton*>(QStringLiteral("sblocco.sblocca"))->click();
        co_await finche([&seconda] { return seconda.secondoFattore() && !seconda.occupato(); },
                        "la seconda fase");
        salva(seconda.grab(), cartella, QStringLiteral("sblocco-codice-%1").arg(tema));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString cartella = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/foto");
    QDir().mkpath(cartella);
    try {
        attendi(tutte(app, cartella));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "foto: %s\n", e.what());
        return 1;
    }
    std::printf("foto: %d immagini in %s\n", scatti, qPrintable(cartella));
    return scatti > 0 ? 0 : 1;
}
