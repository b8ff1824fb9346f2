// Renders every screen built so far into PNG files, light and dark, Italian
// and English, wide and narrow: build/foto/<screen>[-<state>]-<light|dark>-<it|en>[-stretta].png.
// Runs offscreen inside the private keyring wrapper (scripts/foto); the home
// screen's state comes from a group founded on a real postino and vault-prova.

#include "e2e/banco.h"
#include "l10n/lingua.h"
#include "l10n/testi.h"
#include "supporto/attendi.h"
#include "supporto/senza_nome.h"
#include "ui/finestra_principale.h"
#include "ui/navigatore.h"
#include "ui/radice.h"
#include "ui/sblocco/dialogo_sblocco.h"
#include "ui/schede/apri_scheda.h"
#include "ui/schede/scheda_decisione.h"
#include "ui/tema.h"
#include "ui/verifica_in_corso.h"

#include <cstdio>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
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
// Controls a screen reader could not name, by state: the run fails when any is left.
QStringList senzaNomi;

void controllaNomi(const QString& stato, QWidget* finestra)
{
    for (const QString& c : senzaNome(finestra))
        if (!senzaNomi.contains(stato + QStringLiteral(": ") + c))
            senzaNomi << stato + QStringLiteral(": ") + c;
}

void salva(const QPixmap& immagine, const QString& cartella, const QString& nome)
{
    const QString file = QDir(cartella).filePath(nome + QStringLiteral("-it.png"));
    if (immagine.save(file))
        ++scatti;
    else
        std::fprintf(stderr, "foto: non riesco a scrivere %s\n", qPrintable(file));
}

// The window with the root view, and on top of it the card of the pending item `id` of kind `tipo` when
// given.
void scatta(QApplication& app, AppStato& stato, const QString& cartella, const QString& nome,
            const QString& id = QString(), const QString& tipo = QStringLiteral("richiesta"))
{
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        for (const char* lingua : {"it", "en"}) {
            // The screens choose their language from the default locale, the system's in the application.
            QLocale::setDefault(QLocale(QString::fromLatin1(lingua)));
            auto* radice = new Radice(stato);
            FinestraPrincipale finestra(radice, true);
            finestra.setWindowTitle(Testi::di(QString::fromLatin1(lingua)).titolo);
            if (!id.isEmpty()) {
                if (SchedaDecisione* carta =
                        creaScheda(stato, tipo, id, Testi::di(QString::fromLatin1(lingua))))
                    finestra.navigatore()->apri(carta);
                else
                    std::fprintf(stderr, "foto: %s %s non è in attesa\n", qPrintable(tipo), qPrintable(id));
            }
            for (const Misura& m : misure) {
                finestra.resize(m.larghezza, m.altezza);
                finestra.show();
                QCoreApplication::processEvents();
                controllaNomi(nome, &finestra);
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
    // The relay checked: it has no group yet and waits for this device's key.
    const InfoGruppo letto = co_await io.app().leggiGruppo(banco.postino.indirizzo());
    co_await io.app().impostaPostino(letto);
    scatta(app, io.app(), cartella, QStringLiteral("configurazione-verificata"));
    co_await banco.fondaGruppo(io);
    scatta(app, io.app(), cartella, QStringLiteral("radice-home"));

    // Another relay names a vault: the set-up screen asks about it before anything else.
    {
        PostinoDiProva conVault({QStringLiteral("--vault"), QStringLiteral("https://vault.esempio.it")});
        DispositivoApp altro{QStringLiteral("foto-vault"),
                             banco.cartella.filePath(QStringLiteral("foto-vault"))};
        co_await altro.avvia();
        const InfoGruppo suo = co_await altro.app().leggiGruppo(conVault.indirizzo());
        co_await altro.app().impostaPostino(suo);
        scatta(app, altro.app(), cartella, QStringLiteral("configurazione-vault"));
    }

    // A second device asks to join: its waiting screen, and the pairing card here.
    {
        DispositivoApp nuovo{QStringLiteral("foto-nuovo"),
                             banco.cartella.filePath(QStringLiteral("foto-nuovo"))};
        co_await nuovo.avvia();
        const InfoGruppo info = co_await nuovo.app().leggiGruppo(banco.postino.indirizzo());
        co_await nuovo.app().impostaPostino(info);
        QCoro::Task<> ingresso = nuovo.app().unisciti();
        const auto chiesto = co_await io.prossimo<EvAbbinamento>();
        AppStato* suo = &nuovo.app();
        co_await finche([suo] { return suo->codiceIngresso().has_value(); }, "il codice d'ingresso");
        scatta(app, nuovo.app(), cartella, QStringLiteral("configurazione-attesa"));
        scatta(app, io.app(), cartella, QStringLiteral("abbinamento"), chiesto->abbinamento.id,
               QStringLiteral("abbinamento"));
        nuovo.app().annullaIngresso();
        co_await ingresso;
    }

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

    // Writes: a store that falls back to the Inbox, one that can only be refused, an amend, a proposal.
    const auto file = [&banco](const char* nome, const QByteArray& valore) {
        return banco.file(QString::fromLatin1(nome), valore);
    };
    const QString token = file("token", "tok-123");
    const QString password = file("pw", "segreta");
    struct Scrittura
    {
        const char* nome;
        QStringList argomenti;
    };
    QString idDb;
    for (const Voce& v : io.app().attivo()->vault->voci())
        if (v.nome == QLatin1String("sito/db"))
            idDb = v.id;
    const QString azioni = file("azioni.json", R"([{"tipo": "ambito+", "dati": {"nome": "blog", "creato": 1}},
        {"tipo": "persona+", "dati": {"email": "bea@esempio.it", "nome": "Bea", "ruolo": "collega",
                                     "ambiti": ["blog"], "scade": null}}])");
    const Scrittura scritture[] = {
        {"store",
         {QStringLiteral("salva"), QStringLiteral("sito/api"), QStringLiteral("--raccolta"),
          QStringLiteral("Progetto nuovo"), QStringLiteral("--motivo"),
          QStringLiteral("la chiave delle API per i test"), QStringLiteral("--campo"),
          QStringLiteral("token=") + token, QStringLiteral("--password"), password,
          QStringLiteral("--utente"), QStringLiteral("app")}},
        {"store-rifiuto",
         {QStringLiteral("salva"), QStringLiteral("sito/db"), QStringLiteral("--raccolta"),
          QStringLiteral("Progetto sito"), QStringLiteral("--motivo"), QStringLiteral("doppione"),
          QStringLiteral("--password"), password}},
        {"amend",
         {QStringLiteral("modifica"), QStringLiteral("sito/db"), QStringLiteral("--id-vault"), idDb,
          QStringLiteral("--campo"), QStringLiteral("host=") + token, QStringLiteral("--password"), password,
          QStringLiteral("--motivo"), QStringLiteral("nuovo server")}},
        {"proposta",
         {QStringLiteral("proponi"), azioni, QStringLiteral("--motivo"), QStringLiteral("il blog")}},
    };
    for (const Scrittura& w : scritture) {
        agenti.push_back(banco.tessel(w.argomenti));
        const QString tipo = QString::fromLatin1(w.nome).section(u'-', 0, 0);
        // Named before the wait: GCC 12 destroys a temporary inside co_await twice.
        std::function<bool(const Evento&)> suo = [&tipo](const Evento& ev) {
            return (tipo == QLatin1String("store") && std::holds_alternative<EvStore>(ev)) ||
                   (tipo == QLatin1String("amend") && std::holds_alternative<EvAmend>(ev)) ||
                   (tipo == QLatin1String("proposta") && std::holds_alternative<EvProposta>(ev));
        };
        const EventoCondiviso e = co_await io.prossimoChe(std::move(suo));
        QString id;
        if (const auto* st = std::get_if<EvStore>(e.get()))
            id = st->store.id;
        else if (const auto* am = std::get_if<EvAmend>(e.get()))
            id = am->amend.id;
        else if (const auto* pr = std::get_if<EvProposta>(e.get()))
            id = pr->proposta.id;
        scatta(app, io.app(), cartella, QString::fromLatin1(w.nome), id, tipo);
    }
    for (auto& p : agenti) {
        p->kill();
        p->waitForFinished(10'000);
    }

    // The prompt shown while the fingerprint or the password is checked.
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        VerificaInCorso avviso;
        avviso.mostra(QStringLiteral("Approvi «sito/db» (30 min a questa sessione)?"),
                      QStringLiteral("Appoggia il dito sul lettore di impronte."), [] {});
        QCoreApplication::processEvents();
        salva(avviso.finestra()->grab(), cartella,
              QStringLiteral("verifica-%1").arg(scuro ? QStringLiteral("dark") : QStringLiteral("light")));
        avviso.chiudi();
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
        controllaNomi(QStringLiteral("sblocco"), &prima);
        salva(prima.grab(), cartella, QStringLiteral("sblocco-%1").arg(tema));
        DialogoSblocco seconda(io.app(), *io.app().attivo());
        seconda.findChild<QLineEdit*>(QStringLiteral("sblocco.email"))
            ->setText(QStringLiteral("dora@esempio.it"));
        seconda.findChild<QLineEdit*>(QStringLiteral("sblocco.password"))->setText(QStringLiteral("pw-dora"));
        seconda.show();
        seconda.findChild<QPushButton*>(QStringLiteral("sblocco.sblocca"))->click();
        co_await finche([&seconda] { return seconda.secondoFattore() && !seconda.occupato(); },
                        "la seconda fase");
        controllaNomi(QStringLiteral("sblocco-codice"), &seconda);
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
    for (const QString& c : std::as_const(senzaNomi))
        std::fprintf(stderr, "foto: senza nome accessibile: %s\n", qPrintable(c));
    return scatti > 0 && senzaNomi.isEmpty() ? 0 : 1;
}
