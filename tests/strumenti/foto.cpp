// Renders every screen built so far into PNG files, light and dark, Italian
// and English, wide and narrow: build/foto/<screen>[-<state>]-<light|dark>-<it|en>[-stretta].png.
// Runs offscreen inside the private keyring wrapper (scripts/foto); the home
// screen's state comes from a group founded on a real postino and vault-prova.

#include "core/stato/modi.h"
#include "e2e/banco.h"
#include "l10n/lingua.h"
#include "l10n/testi.h"
#include "supporto/accesso_app_stato.h"
#include "supporto/accesso_motore.h"
#include "supporto/attendi.h"
#include "supporto/controllo_di_prova.h"
#include "supporto/senza_nome.h"
#include "ui/aggiornamenti/riga_aggiornamenti.h"
#include "ui/avvia.h"
#include "ui/chiavi/dialogo_rinomina.h"
#include "ui/chiavi/scheda_nuova.h"
#include "ui/dialogo_data.h"
#include "ui/finestra_principale.h"
#include "ui/gruppo/editor_persona.h"
#include "ui/gruppo/nuovo_progetto.h"
#include "ui/home/home.h"
#include "ui/navigatore.h"
#include "ui/radice.h"
#include "ui/sblocco/dialogo_sblocco.h"
#include "ui/schede/apri_scheda.h"
#include "ui/schede/scheda_decisione.h"
#include "ui/tema.h"
#include "ui/verifica_in_corso.h"

#include <cstdio>
#include <QApplication>
#include <QCheckBox>
#include <QCoroTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>
#include <QVBoxLayout>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Drives test devices through the states of the application and saves a picture of each. tutte is
// the script: it founds a group, provokes requests and writes through tessel, and hands the same
// bench and device on to the functions for bursts, group, permissions and keys. Whole windows go
// through scatta, dialogs through scattaDialogo or salva, and both paths feed the shared counters
// that main turns into the exit code. The order of steps matters, because later pictures rely on
// the requests, people and vault state that earlier steps left behind.
struct Misura
{
    const char* suffisso;
    int larghezza;
    int altezza;
};
// The suffix ends the file name, so the wide picture has none: "home-richieste" gives
// home-richieste-light-it.png at 1000x700 and home-richieste-light-it-stretta.png at 420x760.
constexpr Misura misure[] = {{"", 1000, 700}, {"-stretta", 420, 760}};

// Counts files written, not pictures attempted; main treats a run that wrote none as failed.
int scatti = 0;
// The last picture taken: a run that fails says where it stopped.
QString ultima;
// The whole run's bound, for a hang its own steps miss (each waits at most
// 30 s, tessel 60 s). It takes 30 s of CPU: a minute on an idle machine,
// over two beside two busy cores, longer under the sanitizers.
constexpr std::chrono::minutes tutteLeFoto{10};
// Controls a screen reader could not name, by state: the run fails when any is left.
QStringList senzaNomi;

// The same state is checked again for each theme, language and size, so an entry already in the
// list is skipped. The state's name is part of the entry: one unnamed control seen in two states
// is listed twice.
void controllaNomi(const QString& stato, QWidget* finestra)
{
    for (const QString& c : senzaNome(finestra))
        if (!senzaNomi.contains(stato + QStringLiteral(": ") + c))
            senzaNomi << stato + QStringLiteral(": ") + c;
}

// For widgets grabbed outside scatta. The caller puts the theme in nome, so "persona-nuova-dark"
// becomes persona-nuova-dark-it.png. A file that cannot be written is reported and left out of the
// count, and the run goes on.
void salva(const QPixmap& immagine, const QString& cartella, const QString& nome)
{
    ultima = nome;
    const QString file = QDir(cartella).filePath(nome + QStringLiteral("-it.png"));
    if (immagine.save(file))
        ++scatti;
    else
        std::fprintf(stderr, "foto: non riesco a scrivere %s\n", qPrintable(file));
}

// What a picture shows over the root view: the card of a pending item, or a section, or a page pushed.
struct Sopra
{
    // Empty means no card is opened.
    QString id;
    QString tipo = QStringLiteral("richiesta");
    // 0 leaves the home view on the section it starts with. The callers use 1 for permissions, 2
    // for history, 3 for the group, 4 for keys and 5 for settings.
    int sezione = 0;
    // Called once for each window, thus four times per scatta (two themes by two languages). It
    // must build a new page each time and keep nothing from the window before.
    std::function<void(AppStato&, Navigatore&)> pagina;
    std::function<void(QWidget*)> dopo; // once laid out, before each picture
};

// Declared ahead because the shorter overload below calls it. Sopra has no default value here, so
// a call with four arguments can mean only the overload that takes an id.
void scatta(QApplication& app, AppStato& stato, const QString& cartella, const QString& nome,
            const Sopra& sopra);

// The window with the root view, and on top of it the card of the pending item `id` of kind `tipo` when
// given.
void scatta(QApplication& app, AppStato& stato, const QString& cartella, const QString& nome,
            const QString& id = QString(), const QString& tipo = QStringLiteral("richiesta"))
{
    Sopra sopra;
    sopra.id = id;
    sopra.tipo = tipo;
    scatta(app, stato, cartella, nome, sopra);
}

// Writes eight files for each call: two themes, two languages, two sizes. The window is built
// again for each theme and language, while the two sizes share one window, so what pagina or dopo
// changed in the wide picture is still there in the narrow one.
void scatta(QApplication& app, AppStato& stato, const QString& cartella, const QString& nome,
            const Sopra& sopra)
{
    const QString& id = sopra.id;
    const QString& tipo = sopra.tipo;
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        for (const char* lingua : {"it", "en"}) {
            // The screens choose their language from the default locale, the system's in the application.
            QLocale::setDefault(QLocale(QString::fromLatin1(lingua)));
            // Built after the theme and the default locale are set, since the screens pick their
            // language from that locale.
            auto* radice = new Radice(stato);
            FinestraPrincipale finestra(radice, true);
            finestra.setWindowTitle(Testi::di(QString::fromLatin1(lingua)).titolo);
            // When no card can be made for the id, the message goes to stderr and the root view is
            // pictured without it, under the same file name.
            if (!id.isEmpty()) {
                if (SchedaDecisione* carta =
                        creaScheda(stato, tipo, id, Testi::di(QString::fromLatin1(lingua))))
                    finestra.navigatore()->apri(carta);
                else
                    std::fprintf(stderr, "foto: %s %s non è in attesa\n", qPrintable(tipo), qPrintable(id));
            }
            // The section is chosen before pagina runs, so that pagina can work on that section's
            // widgets, as the search in chiaviGrandi does with its field.
            if (sopra.sezione && radice->home())
                radice->home()->scegliSezione(sopra.sezione);
            if (sopra.pagina)
                sopra.pagina(stato, *finestra.navigatore());
            for (const Misura& m : misure) {
                finestra.resize(m.larghezza, m.altezza);
                finestra.show();
                // There is no running user session to lay the window out, so pending events are
                // handled here; a grab straight after resize could show the previous size.
                QCoreApplication::processEvents();
                // Runs once for each size, so twice on the same window: it has to give the same
                // result when repeated. Scroll positions come after the layout because a scroll
                // bar's maximum depends on the window's size. The second round of events lets the
                // change reach the widgets before the grab.
                if (sopra.dopo) {
                    sopra.dopo(&finestra);
                    QCoreApplication::processEvents();
                }
                controllaNomi(nome, &finestra);
                ultima = nome;
                // For "permessi-titolare", dark, English and narrow this gives
                // permessi-titolare-dark-en-stretta.png. The four values go in with one arg call,
                // which replaces the markers in a single pass, so a percent sign inside nome would
                // not be taken for a marker.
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

// A dialog that a flow opens: started, pictured light and dark once it shows, then cancelled.
void scattaDialogo(QApplication& app, const QString& cartella, const QString& nome, const QString& oggetto,
                   const std::function<void(QWidget*)>& apri)
{
    // Works on flows that open their own dialog: apri starts the flow and returns while the dialog
    // is still open, and the dialog is then found by its object name under a parent made for this
    // round. A dialog that did not open is reported and its picture skipped.
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        // scatta leaves the default locale on English, the last of its languages, so a dialog
        // opened after it needs Italian set again to match the "-it" in its file name.
        QLocale::setDefault(QLocale(QStringLiteral("it")));
        QWidget genitore;
        genitore.resize(1000, 700);
        genitore.show();
        apri(&genitore);
        QCoreApplication::processEvents();
        auto* d = genitore.findChild<QDialog*>(oggetto);
        if (!d) {
            std::fprintf(stderr, "foto: il dialogo %s non si è aperto\n", qPrintable(oggetto));
            continue;
        }
        d->adjustSize();
        QCoreApplication::processEvents();
        controllaNomi(nome, d);
        salva(d->grab(), cartella, nome + (scuro ? QStringLiteral("-dark") : QStringLiteral("-light")));
        // Cancelling lets the waiting flow end, and the events handled next give it the chance to
        // do so while genitore still exists; the parent is destroyed at the end of this round.
        d->reject();
        QCoreApplication::processEvents();
    }
}

// A section's scrolling column at its end.
void inFondo(QWidget* finestra, const char* sezione)
{
    // Moves each scroll area found inside the section, however deep, and does nothing when the
    // section is missing. It is run again for each size, as the maximum changes with the height.
    if (auto* s = finestra->findChild<QWidget*>(QString::fromLatin1(sezione)))
        for (QScrollArea* scorre : s->findChildren<QScrollArea*>())
            scorre->verticalScrollBar()->setValue(scorre->verticalScrollBar()->maximum());
}

// The permissions (grants of each kind, an unknown limit), the history with
// every event, and the settings with each state of the update row, as an
// owner and as a colleague.
QCoro::Task<> permessiStoricoImpostazioni(QApplication& app, QString cartella, Banco& banco,
                                          DispositivoApp& io, DispositivoApp& suo)
{
    // Operations are put in a named variable and moved into the call: GCC 12 destroys a temporary
    // inside co_await twice, as noted in tutte.
    AppStato::Operazione trenta = [](Motore& m) {
        return m.impostaLimite(QStringLiteral("blog/feed"), QStringLiteral("minuti:30"));
    };
    co_await io.app().esegui(std::move(trenta));
    // One grant to obtain: tessel asks for the fields of voce under sessione, and the owner
    // answers with scelta. The number in scelta is the minutes, and is absent for the mode without
    // a limit in time.
    struct Concessione
    {
        const char* voce;
        const char* sessione;
        const char* campi;
        Scelta scelta;
    };
    const std::vector<Concessione> concessioni{
        {"sito/smtp", "foto-sessione", "password", {QString(modo::sessioneMinuti), 30}},
        {"blog/admin", "foto-token", "password", {QString(modo::tokenSempre), std::nullopt}},
    };
    // The requests pictured earlier still wait: refused, so the agent's next ones are new.
    QStringList attese;
    // The ids are copied first because deciding a request can change richieste(), which must not
    // happen while a loop is walking through it.
    for (const auto& [id, r] : io.motore().richieste())
        attese.append(id);
    const Scelta rifiuta{QString(modo::rifiuta), std::nullopt};
    for (const QString& id : std::as_const(attese))
        co_await io.app().decidi(id, rifiuta);
    io.dimentica();
    for (const Concessione& c : concessioni) {
        // The agent stays waiting for its answer, so the order is fixed: start it, take its
        // request, decide, and only then wait for it to end. Waiting for the process before the
        // decision would block both sides.
        auto p = banco.tessel(Banco::chiedi(QString::fromLatin1(c.voce), QString::fromLatin1(c.sessione),
                                            QString::fromLatin1(c.campi)));
        const auto r = co_await io.prossimo<EvRichiesta>();
        const Scelta scelta = c.scelta;
        // A grant that fails is reported and the loop goes on; the pictures are still taken,
        // without that grant.
        if (!co_await io.app().decidi(r->richiesta.id, scelta))
            std::fprintf(stderr, "foto: %s non concessa: %s\n", c.voce,
                         qPrintable(io.app().errore().value_or(QString())));
        co_await Banco::fine(p.get());
    }
    // Carlo's device pictures the grants once it has folded them.
    DispositivoApp* carlo = &suo;
    // The condition captures plain pointers, which is sound because both devices belong to callers
    // that are waiting for this coroutine. It compares the two counts, so no fixed number has to
    // be changed when a grant is added above.
    DispositivoApp* anna = &io;
    std::function<bool()> concessi = [carlo, anna] {
        return carlo->motore().stato().permessi().size() == anna->motore().stato().permessi().size();
    };
    co_await finche(std::move(concessi), "i permessi sul dispositivo di Carlo");
    Sopra permessi;
    permessi.sezione = 1;
    scatta(app, io.app(), cartella, QStringLiteral("permessi-titolare"), permessi);
    scatta(app, suo.app(), cartella, QStringLiteral("permessi-collega"), permessi);

    // Every kind of history record, and one of a kind not known here.
    const qint64 t = io.app().protocollo().adesso();
    // Through a std::string: GCC 12 cannot keep a literal array in a coroutine's frame.
    const std::string elenco = R"([
        {"evento": "richiesta", "host": "workstation", "voce": "sito/db", "motivo": "migrazione"},
        {"evento": "risposta", "host": "workstation", "voce": "db", "consegnata": "sito/db", "esito": "approvata", "modo": "una-volta", "da": "Anna"},
        {"evento": "risposta", "host": "workstation", "voce": "sito/smtp", "esito": "rifiutata", "da": "Anna"},
        {"evento": "prelievo", "host": "workstation", "voce": "sito/smtp", "modo": "sessione-minuti", "motivo": "invio"},
        {"evento": "abbinamento", "nome": "portatile", "tipo": "host", "per": "carlo@esempio.it", "codice": "482913"},
        {"evento": "proposta", "host": "workstation", "azioni": ["ambito+", "persona+"], "motivo": "il blog"},
        {"evento": "proposta-esito", "esito": "approvata", "da": "Anna", "nota": "va bene"},
        {"evento": "store", "host": "workstation", "voce": "sito/api", "raccolta": "Progetto sito", "motivo": "chiave nuova"},
        {"evento": "store-esito", "voce": "sito/api", "raccolta": "Progetto sito", "esito": "salvata", "da": "Anna"},
        {"evento": "amend", "host": "workstation", "voce": "sito/db", "campi": ["password", "host"], "motivo": "ruotata"},
        {"evento": "amend-esito", "voce": "sito/db", "esito": "rifiutata", "da": "Anna", "nota": "non ora"},
        {"evento": "registro", "tipo": "persona+", "oggetto": "bea@esempio.it", "da": "Anna"},
        {"evento": "qualcosa-di-nuovo"}
    ])";
    Json voci = Json::parse(elenco);
    // Gives each record its own time, seven apart, in the order of the list: the first at t, the
    // second at t + 7, the thirteenth at t + 84.
    for (std::size_t i = 0; i < voci.size(); ++i)
        voci[i]["quando"] = t + static_cast<qint64>(i) * 7;
    Json messaggio = Json::object();
    messaggio["tipo"] = "storico";
    messaggio["voci"] = std::move(voci);
    // The records reach the engine as one message instead of through thirteen real actions. This
    // also allows the last one, of a kind that no action here would produce.
    co_await AccessoProve<Motore>::messaggio(io.motore(), std::move(messaggio));
    Sopra storico;
    storico.sezione = 2;
    scatta(app, io.app(), cartella, QStringLiteral("storico"), storico);
    // A device of its own, because the records above were handed to Anna's engine and her history
    // can no longer be pictured empty.
    DispositivoApp vuoto{QStringLiteral("foto-vuoto"), banco.cartella.filePath(QStringLiteral("foto-vuoto"))};
    co_await banco.entra(vuoto, io);
    scatta(app, vuoto.app(), cartella, QStringLiteral("storico-vuoto"), storico);

    Sopra impostazioni;
    impostazioni.sezione = 5;
    scatta(app, io.app(), cartella, QStringLiteral("impostazioni-titolare"), impostazioni);
    scatta(app, suo.app(), cartella, QStringLiteral("impostazioni-collega"), impostazioni);
    // A copy of the settings view with one step added: the section stays 5, and the column is
    // scrolled down once laid out.
    Sopra fondo = impostazioni;
    fondo.dopo = [](QWidget* w) { inFondo(w, "impostazioni"); };
    scatta(app, io.app(), cartella, QStringLiteral("impostazioni-fondo"), fondo);

    // The update row in each state.
    using E = Controllo::Esito;
    // One state of the row: the result of a check, or the error it ended with. With neither, no
    // check has been made yet, which is the state called "mai".
    struct StatoRiga
    {
        const char* nome;
        std::optional<Controllo> controllo;
        std::optional<QString> errore;
    };
    const std::vector<StatoRiga> stati{
        {"mai", std::nullopt, std::nullopt},
        {"ultima", controlloDiProva(E::aggiornata, QStringLiteral(SERRAPASSO_VERSIONE)), std::nullopt},
        {"nuova",
         controlloDiProva(E::cePiuNuova, QStringLiteral("0.9.0"), QStringLiteral("Richieste raggruppate.")),
         std::nullopt},
        {"non-supportata", controlloDiProva(E::nonSupportata), std::nullopt},
        {"errore", std::nullopt, QStringLiteral("non riesco a controllare: il postino non risponde")},
    };
    for (const StatoRiga& r : stati) {
        // The state is put straight into the application, so no real check for updates is needed
        // to show a newer version or a failure.
        AccessoProve<AppStato>::impostaControllo(io.app(), r.controllo, r.errore);
        for (const bool scuro : {false, true}) {
            applicaTema(app, scuro);
            // The row is pictured alone in a small frame, which keeps each file to the one thing
            // that differs between the states.
            QWidget riquadro;
            auto* colonna = new QVBoxLayout(&riquadro);
            colonna->addWidget(new RigaAggiornamenti(io.app(), &riquadro));
            riquadro.resize(560, 120);
            riquadro.show();
            QCoreApplication::processEvents();
            controllaNomi(QStringLiteral("aggiornamenti-") + QLatin1String(r.nome), &riquadro);
            salva(riquadro.grab(), cartella,
                  QStringLiteral("aggiornamenti-%1-%2")
                      .arg(QLatin1String(r.nome), scuro ? QStringLiteral("dark") : QStringLiteral("light")));
        }
    }
    // The loop ends on the error state; without this reset it would stay in the device, which goes
    // on being pictured after this function.
    AccessoProve<AppStato>::impostaControllo(io.app(), std::nullopt, std::nullopt);
}

// The group and keys sections, their dialogs and the new-item page, as an owner and as a colleague.
// Bursts (fields the token given above does not cover, so a person is asked):
// the home row and the card, with every request admitting "30 min",
// with one whose limit forbids it, with one that can only be refused, and
// with one unchecked. Refused afterwards, so later pictures are as before.
QCoro::Task<> raffiche(QApplication& app, QString cartella, Banco& banco, DispositivoApp& io)
{
    // Set before the requests are made: this item admits one use at a time, which is what makes
    // "30 min" impossible for the second burst.
    AppStato::Operazione limite = [](Motore& m) {
        return m.impostaLimite(QStringLiteral("personale/banca"), QStringLiteral("una-volta"));
    };
    co_await io.app().esegui(std::move(limite));
    // Requests with the same sessione form one burst. The table gives three for "raffica", two for
    // "raffica-limitata" and two for "raffica-mancante", whose second item is named as missing.
    struct Chiesta
    {
        const char* sessione;
        const char* voce;
        const char* campi;
    };
    const Chiesta chieste[] = {{"raffica", "sito/db", "username,password"},
                               {"raffica", "sito/smtp", "password"},
                               {"raffica", "sito/db", "uri"},
                               {"raffica-limitata", "sito/db", "username"},
                               {"raffica-limitata", "personale/banca", "password"},
                               {"raffica-mancante", "sito/db", "uri"},
                               {"raffica-mancante", "sito/manca", "password"}};
    std::vector<std::unique_ptr<QProcess>> agenti;
    // The first request's id for each session, by which the burst's card is opened. tutte keeps
    // the ids of all seven for the refusal at the end.
    QHash<QString, QString> prima;
    QStringList tutte;
    for (const Chiesta& c : chieste) {
        agenti.push_back(banco.tessel(Banco::chiedi(
            QString::fromLatin1(c.voce), QString::fromLatin1(c.sessione), QString::fromLatin1(c.campi))));
        // Each request is awaited before the next agent starts, so the event belongs to the row in
        // hand and its id is filed under the right session.
        const auto r = co_await io.prossimo<EvRichiesta>();
        if (!prima.contains(QString::fromLatin1(c.sessione)))
            prima.insert(QString::fromLatin1(c.sessione), r->richiesta.id);
        tutte.append(r->richiesta.id);
    }
    scatta(app, io.app(), cartella, QStringLiteral("home-raffiche"));
    // The session's name serves three times: as the key of the first id, as the name of the burst
    // and as the name of the picture.
    for (const char* nome : {"raffica", "raffica-limitata", "raffica-mancante"})
        scatta(app, io.app(), cartella, QString::fromLatin1(nome), prima.value(QString::fromLatin1(nome)),
               QStringLiteral("raffica"));
    Sopra spuntata;
    spuntata.id = prima.value(QStringLiteral("raffica"));
    spuntata.tipo = QStringLiteral("raffica");
    // Sets the box to unchecked instead of clicking it. The step runs for both sizes on the same
    // window, and a second click would tick the box again.
    spuntata.dopo = [](QWidget* finestra) {
        if (auto* spunta = finestra->findChild<QCheckBox*>(QStringLiteral("raffica.scelta.1")))
            spunta->setChecked(false);
    };
    scatta(app, io.app(), cartella, QStringLiteral("raffica-spuntata"), spuntata);

    const Scelta no{QStringLiteral("rifiuta"), std::nullopt};
    // The refusal comes before the waits below, since an agent ends once it has its answer.
    co_await io.app().decidiTutte(tutte, no);
    for (auto& p : agenti)
        co_await Banco::fine(p.get());
}

// Needs a founded group, an unlocked vault and a paired tessel. It fills the ledger first
// (projects, people, a second device), pictures the group, then passes both devices to
// permessiStoricoImpostazioni, and ends with the dialogs and the keys. The vault is locked for one
// picture and unlocked again before returning.
QCoro::Task<> gruppoEChiavi(QApplication& app, QString cartella, Banco& banco, DispositivoApp& io)
{
    // The projects are created before the people, who are given access to them by name.
    AppStato::Operazione sito = [](Motore& m) {
        return m.creaProgetto(QStringLiteral("sito"), std::nullopt);
    };
    co_await io.app().esegui(std::move(sito));
    AppStato::Operazione blog = [](Motore& m) {
        return m.creaProgetto(QStringLiteral("blog"), QStringLiteral("Blog e newsletter"));
    };
    co_await io.app().esegui(std::move(blog));
    AppStato::Operazione carlo = [](Motore& m) {
        return m.salvaPersona({QStringLiteral("sito"), QStringLiteral("blog")},
                              QStringLiteral("carlo@esempio.it"), QStringLiteral("Carlo"),
                              QStringLiteral("collega"), 1'900'000'000);
    };
    co_await io.app().esegui(std::move(carlo));
    // Bea's time runs out while the pictures are taken.
    const qint64 fraPoco = io.app().protocollo().adesso() + 2;
    AppStato::Operazione bea = [fraPoco](Motore& m) {
        return m.salvaPersona({QStringLiteral("blog")}, QStringLiteral("bea@esempio.it"),
                              QStringLiteral("Bea"), QStringLiteral("collega"), fraPoco);
    };
    co_await io.app().esegui(std::move(bea));
    // Carlo's device lives until the end of this function, because permessiStoricoImpostazioni
    // borrows it by reference.
    DispositivoApp suo{QStringLiteral("foto-carlo"), banco.cartella.filePath(QStringLiteral("foto-carlo"))};
    co_await banco.entra(suo, io, QStringLiteral("carlo@esempio.it"));
    // A device whose ledger "nome" is a number: shown as text.
    const Json numero{{"pub", u8(Firmatario::daSeme(QByteArray(32, 'n')).pub())},
                      {"nome", 42},
                      {"piattaforma", "linux"},
                      {"persona", "carlo@esempio.it"},
                      {"creato", io.app().protocollo().adesso()}};
    // Written straight to the ledger through the test access, with a number where a name is
    // expected, so the view can be pictured on an entry of unusual shape. Its key comes from a
    // fixed seed and is therefore the same on each run.
    co_await AccessoProve<Motore>::pubblica(io.motore(), QStringLiteral("dispositivo+"), numero);
    // Bea's second has come, and Carlo's device has folded the owner's last entry.
    DispositivoApp* collega = &suo;
    const AppStato* titolare = &io.app();
    const QString numerato = testoDi(numero.at("pub"));
    // Two things must hold together: the clock has reached fraPoco, so Bea is pictured as expired,
    // and Carlo's device knows the key of the entry published last. Taking the pictures earlier
    // could catch Bea still active or Carlo's view half filled.
    std::function<bool()> pronti = [collega, titolare, fraPoco, numerato] {
        return titolare->protocollo().adesso() >= fraPoco &&
               collega->motore().stato().dispositivi().contiene(numerato);
    };
    co_await finche(std::move(pronti), "la scadenza di Bea e il registro sul dispositivo di Carlo");
    Sopra gruppo;
    gruppo.sezione = 3;
    scatta(app, io.app(), cartella, QStringLiteral("gruppo-titolare"), gruppo);
    scatta(app, suo.app(), cartella, QStringLiteral("gruppo-collega"), gruppo);
    Sopra fondo = gruppo;
    // Scrolls the first scroll area found in the section, where inFondo moves each of them.
    fondo.dopo = [](QWidget* w) {
        if (auto* sezione = w->findChild<QWidget*>(QStringLiteral("gruppo")))
            if (auto* scorre = sezione->findChild<QScrollArea*>())
                scorre->verticalScrollBar()->setValue(scorre->verticalScrollBar()->maximum());
    };
    scatta(app, io.app(), cartella, QStringLiteral("gruppo-titolare-fondo"), fondo);
    scatta(app, suo.app(), cartella, QStringLiteral("gruppo-collega-fondo"), fondo);
    co_await permessiStoricoImpostazioni(app, cartella, banco, io, suo);

    const Stato& stato = io.motore().stato();
    // The names are copied out into a list, the form in which the editor takes the projects to
    // offer.
    QStringList progetti;
    for (const auto& [nome, a] : stato.ambiti())
        progetti.append(nome);
    const qint64 adesso = io.app().protocollo().adesso();
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        const QString tema = scuro ? QStringLiteral("-dark") : QStringLiteral("-light");
        // A null person opens the editor for somebody new; further down, the record found for
        // Carlo opens it on an existing one.
        EditorPersona nuovo(nullptr, progetti, adesso);
        nuovo.show();
        QCoreApplication::processEvents();
        controllaNomi(QStringLiteral("persona-nuova"), &nuovo);
        salva(nuovo.grab(), cartella, QStringLiteral("persona-nuova") + tema);
        // Confirms with the e-mail still empty, which brings up the error to picture. The blank
        // form is saved before this click, as the error would otherwise appear in it.
        nuovo.findChild<QAbstractButton*>(QStringLiteral("persona.conferma"))->click();
        QCoreApplication::processEvents();
        salva(nuovo.grab(), cartella, QStringLiteral("persona-email-non-valida") + tema);
        EditorPersona carloEd(stato.persone().trova(QStringLiteral("carlo@esempio.it")), progetti, adesso);
        carloEd.show();
        QCoreApplication::processEvents();
        controllaNomi(QStringLiteral("persona-collega"), &carloEd);
        salva(carloEd.grab(), cartella, QStringLiteral("persona-collega") + tema);
        carloEd.findChild<QAbstractButton*>(QStringLiteral("persona.ruolo.titolare"))->click();
        QCoreApplication::processEvents();
        salva(carloEd.grab(), cartella, QStringLiteral("persona-titolare") + tema);
        // The empty list is the case of a group that has no project to offer yet.
        EditorPersona senzaProgetti(nullptr, {}, adesso);
        senzaProgetti.show();
        QCoreApplication::processEvents();
        salva(senzaProgetti.grab(), cartella, QStringLiteral("persona-senza-progetti") + tema);
    }
    // The coroutine lambda captures nothing and takes the widget as a parameter. Parameters are
    // copied into the coroutine's frame, while captures stay in the lambda object, which is gone
    // by the time the dialog closes. The flows below follow the same pattern.
    scattaDialogo(
        app, cartella, QStringLiteral("progetto-nuovo"), QStringLiteral("progetto"),
        [](QWidget* g) { avvia(g, [](QWidget* w) -> QCoro::Task<> { co_await chiediProgetto(w); }(g), {}); });
    scattaDialogo(app, cartella, QStringLiteral("data"), QStringLiteral("data"), [adesso](QWidget* g) {
        // Computed when the dialog is opened and handed over by value, for the coroutine outlives
        // this call.
        const LimitiScadenza l = limitiScadenza(adesso);
        avvia(g,
              [](QWidget* w, LimitiScadenza d) -> QCoro::Task<> {
                  co_await scegliData(w, d.minima, d.mostrata, d.massima);
              }(g, l),
              {});
    });
    // The names already in the vault, as far as the rename dialog is told. The error picture below
    // types "sito/smtp · altro", which begins like the second of them.
    const QStringList nomi{QStringLiteral("sito/db"), QStringLiteral("sito/smtp · posta")};
    scattaDialogo(app, cartella, QStringLiteral("rinomina"), QStringLiteral("rinomina"), [nomi](QWidget* g) {
        avvia(g,
              [](QWidget* w, QStringList n) -> QCoro::Task<> {
                  co_await chiediNuovoNome(w, QStringLiteral("sito/db · produzione postgres"), n);
              }(g, nomi),
              {});
    });
    // The same, refused: the error under the field.
    scattaDialogo(
        app, cartella, QStringLiteral("rinomina-errore"), QStringLiteral("rinomina"), [nomi](QWidget* g) {
            avvia(g,
                  [](QWidget* w, QStringList n) -> QCoro::Task<> {
                      co_await chiediNuovoNome(w, QStringLiteral("sito/db · produzione postgres"), n);
                  }(g, nomi),
                  {});
            // The dialog has to be on screen before its field can be looked up. The name is then
            // typed and confirmed while the flow is still waiting, and scattaDialogo takes the
            // picture afterwards.
            QCoreApplication::processEvents();
            if (auto* campo = g->findChild<QPlainTextEdit*>(QStringLiteral("rinomina.nome.campo")))
                campo->setPlainText(QStringLiteral("sito/smtp · altro"));
            if (auto* b = g->findChild<QAbstractButton*>(QStringLiteral("rinomina.conferma")))
                b->click();
        });

    Sopra chiavi;
    chiavi.sezione = 4;
    scatta(app, io.app(), cartella, QStringLiteral("chiavi"), chiavi);
    Sopra nuova = chiavi;
    // The page and the shared holder for its result are made anew at each call, one pair for each
    // window, so nothing typed in one picture is carried to the next.
    nuova.pagina = [](AppStato& a, Navigatore& n) {
        const QStringList raccolte{QStringLiteral("Progetto blog"), QStringLiteral("Progetto sito")};
        n.apri(new SchedaNuova(a, a.attivo(), raccolte, {}, std::make_shared<std::optional<NuovaVoce>>()));
    };
    scatta(app, io.app(), cartella, QStringLiteral("chiave-nuova"), nuova);
    Sopra compilata = chiavi;
    // Opens the page first and then fills it by field name. A field that is not found is passed
    // over without a message, so a renamed field shows up as an empty one in the picture.
    compilata.pagina = [](AppStato& a, Navigatore& n) {
        const QStringList raccolte{QStringLiteral("Progetto sito")};
        auto* p = new SchedaNuova(a, a.attivo(), raccolte, {}, std::make_shared<std::optional<NuovaVoce>>());
        n.apri(p);
        const std::pair<const char*, const char*> testi[] = {
            {"nuova.servizio.campo", "Stripe"},
            {"nuova.uso.campo", "del server di produzione"},
            {"nuova.dove-gira.campo", "api.esempio.it"},
            {"nuova.dove-si-cambia.campo", "https://dashboard.stripe.com/apikeys"},
            {"nuova.valore.campo", "sk_live_123"}};
        for (const auto& [campo, testo] : testi)
            if (auto* l = p->findChild<QLineEdit*>(QString::fromLatin1(campo))) {
                l->setText(QString::fromUtf8(testo));
                // setText does not emit textEdited, which Qt keeps for changes made by the user.
                // It is emitted by hand so that whatever listens for typing reacts as it would to
                // a person.
                Q_EMIT l->textEdited(l->text());
            }
        // This field is a multi-line editor, which the loop above cannot find because it looks for
        // QLineEdit. Setting its text emits the widget's own change signal.
        if (auto* a2 = p->findChild<QPlainTextEdit*>(QStringLiteral("nuova.a-cosa-serve.campo")))
            a2->setPlainText(QStringLiteral("Incassa i pagamenti del negozio"));
    };
    scatta(app, io.app(), cartella, QStringLiteral("chiave-nuova-compilata"), compilata);
    co_await io.app().bloccaVault();
    scatta(app, io.app(), cartella, QStringLiteral("chiavi-bloccato"), chiavi);
    // Undoes the lock made for the picture, so the caller gets the device back with its vault
    // open.
    co_await banco.sblocca(io, QStringLiteral("anna@esempio.it"));
}

// A vault of 5,000 items, some with many fields: the keys list at size, and a search.
QCoro::Task<> chiaviGrandi(QApplication& app, QString cartella)
{
    // The index decides the shape of each item. A multiple of 3 goes to the blog and the rest to
    // the site (1,667 and 3,333), a multiple of 4 has five more fields (1,250 items) and a
    // multiple of 5 has an address (1,000). Item 0 has all three traits; item 7 is "sito/voce-7"
    // with neither fields nor address.
    Json voci = Json::array();
    for (int i = 0; i < 5000; ++i) {
        Json v{{"organizzazione", "Bottega"},
               {"raccolte", Json::array({i % 3 ? "Progetto sito" : "Progetto blog"})},
               {"nome", (i % 3 ? "sito/voce-" : "blog/voce-") + std::to_string(i) + " · chiave API di prova"},
               {"utente", "utente"},
               {"password", "segreto"}};
        if (i % 4 == 0)
            v["campi"] = Json{{"host", "db.esempio.it"},
                              {"porta", "5432"},
                              {"nome_db", "app"},
                              {"schema", "x"},
                              {"regione", "eu"}};
        if (i % 5 == 0)
            v["uri"] = "https://servizio.esempio.it/" + std::to_string(i);
        voci.push_back(std::move(v));
    }
    // The organization and the two collections carry the same names that the items above refer to,
    // so a change in one place needs the same change in the other.
    Json seme{
        {"account", Json::array({Json{{"email", "anna@esempio.it"},
                                      {"nome", "Anna"},
                                      {"password", "pw-anna"},
                                      {"iterazioni", 5000}}})},
        {"organizzazioni", Json::array({Json{{"nome", "Bottega"},
                                             {"membri", Json::array({"anna@esempio.it"})},
                                             {"raccolte", Json::array({Json{{"nome", "Progetto sito"}},
                                                                       Json{{"nome", "Progetto blog"}}})}}})},
        {"voci", std::move(voci)}};
    // A second bench, with this vault in place of the usual one; it and its device end with the
    // function and leave the caller's untouched.
    Banco banco(std::nullopt, std::move(seme));
    DispositivoApp io{QStringLiteral("foto-grande"), banco.cartella.filePath(QStringLiteral("foto-grande"))};
    co_await banco.fonda(io);
    Sopra chiavi;
    chiavi.sezione = 4;
    scatta(app, io.app(), cartella, QStringLiteral("chiavi-5000"), chiavi);
    Sopra cercate = chiavi;
    // The word searched for is the name of one of the extra fields and is part of no item's name.
    // The signal is emitted by hand for the same reason as in the new-item page.
    cercate.pagina = [](AppStato&, Navigatore& n) {
        if (auto* cerca = n.findChild<QLineEdit*>(QStringLiteral("chiavi.cerca"))) {
            cerca->setText(QStringLiteral("regione"));
            Q_EMIT cerca->textEdited(cerca->text());
        }
    };
    scatta(app, io.app(), cartella, QStringLiteral("chiavi-5000-cercate"), cercate);
}

// Goes from an application that was never started to a device in two groups. Each step leaves the
// state that the next pictures show, so a new picture belongs where its state exists and must put
// back what it changes.
QCoro::Task<> tutte(QApplication& app, QString cartella)
{
    Banco banco;
    AppStato::Opzioni opzioni;
    opzioni.cartella = banco.cartella.filePath(QStringLiteral("mai-avviata"));
    // Never started, so it stays on the opening screen; the error is then set by hand, without
    // needing a system that lacks a keyring.
    AppStato ferma(opzioni);
    scatta(app, ferma, cartella, QStringLiteral("radice-avvio"));
    ferma.impostaErrore(
        QStringLiteral("avvio: nessun portachiavi del sistema (serve gnome-keyring o KWallet)"));
    scatta(app, ferma, cartella, QStringLiteral("radice-avvio-errore"));

    DispositivoApp io{QStringLiteral("foto"), banco.cartella.filePath(QStringLiteral("foto"))};
    // The founding is done in separate steps (start, read the relay, set it, found the group), so
    // that the screen after each can be pictured.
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
        // This relay and its device live only inside the block and do not touch the group founded
        // above.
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
        // The task is kept instead of awaited: it stays open while the request to join is pending,
        // and waiting for it here would stop the run before the pictures.
        QCoro::Task<> ingresso = nuovo.app().unisciti();
        const auto chiesto = co_await io.prossimo<EvAbbinamento>();
        AppStato* suo = &nuovo.app();
        // The request can reach Anna's device before the new one has its own code to show, so the
        // waiting screen is pictured once the code is there.
        co_await finche([suo] { return suo->codiceIngresso().has_value(); }, "il codice d'ingresso");
        scatta(app, nuovo.app(), cartella, QStringLiteral("configurazione-attesa"));
        scatta(app, io.app(), cartella, QStringLiteral("abbinamento"), chiesto->abbinamento.id,
               QStringLiteral("abbinamento"));
        // Cancelling is what lets the kept task finish. It is awaited before the block ends,
        // because it works on the device destroyed there.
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
    // Sixty minutes for the password alone. The last row of the table below asks for the user name
    // as well, and so comes back to a person.
    const Scelta conToken{QStringLiteral("token-minuti"), 60};
    co_await io.app().decidi(daGettone->richiesta.id, conToken);
    co_await Banco::fine(primo.get());
    // nome is both the session the agent asks under and the end of the picture's name: "ordinaria"
    // gives richiesta-ordinaria.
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
    // Holds the processes while their requests are pictured, since destroying a running QProcess
    // kills it.
    std::vector<std::unique_ptr<QProcess>> agenti;
    std::vector<std::pair<QString, QString>> schede;
    for (const Chiesta& c : chieste) {
        agenti.push_back(banco.tessel(Banco::chiedi(QString::fromLatin1(c.voce), QString::fromLatin1(c.nome),
                                                    QString::fromLatin1(c.campi))));
        const auto r = co_await io.prossimo<EvRichiesta>();
        schede.emplace_back(QString::fromLatin1(c.nome), r->richiesta.id);
    }
    scatta(app, io.app(), cartella, QStringLiteral("home-richieste"));
    // A request that is gone by now would give a picture without its card, so it is named here
    // before the pictures begin.
    for (const auto& [nome, id] : schede)
        if (!io.motore().richieste().contiene(id))
            std::fprintf(stderr, "foto: la richiesta %s non è in attesa\n", qPrintable(nome));
    for (const auto& [nome, id] : schede)
        scatta(app, io.app(), cartella, QStringLiteral("richiesta-") + nome, id);

    co_await raffiche(app, cartella, banco, io);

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
    // The amend names its target by the vault's own id, which is assigned when the vault is filled
    // and has to be looked up by name.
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
        // The part before the first dash is the kind: "store-rifiuto" gives "store", "amend" stays
        // as it is. The whole name still goes to the picture.
        const QString tipo = QString::fromLatin1(w.nome).section(u'-', 0, 0);
        // Named before the wait: GCC 12 destroys a temporary inside co_await twice.
        std::function<bool(const Evento&)> suo = [&tipo](const Evento& ev) {
            // Accepts the event of the kind just written and passes over others, so the id taken
            // below belongs to this write.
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
    // Nobody has answered these agents, so they would not end by themselves. Their requests may
    // still be pending on the device, and permessiStoricoImpostazioni refuses those it finds.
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
        // The prompt is a window of its own, so it is grabbed directly; its callback does nothing
        // because nobody cancels here.
        salva(avviso.finestra()->grab(), cartella,
              QStringLiteral("verifica-%1").arg(scuro ? QStringLiteral("dark") : QStringLiteral("light")));
        avviso.chiudi();
    }

    co_await gruppoEChiavi(app, cartella, banco, io);
    co_await chiaviGrandi(app, cartella);

    // A second group on its own relay: the home of the new one, the first one's count on the selector.
    PostinoDiProva secondo;
    co_await io.app().aggiungiGruppo();
    // The relay is passed explicitly, as the bench's own already serves the first group.
    co_await banco.fondaGruppo(io, &secondo);
    scatta(app, io.app(), cartella, QStringLiteral("home-due-gruppi"));

    // The vault locked: the banner, and the unlock dialog in both stages.
    co_await io.app().bloccaVault();
    scatta(app, io.app(), cartella, QStringLiteral("home-vault-bloccato"));
    for (const bool scuro : {false, true}) {
        applicaTema(app, scuro);
        const QString tema = scuro ? QStringLiteral("dark") : QStringLiteral("light");
        // Two dialogs, one for each stage: the first is pictured untouched, the second is filled
        // in and submitted, which leaves the first picture free of typed text.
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
        // Both conditions are needed. The dialog may have reached the second stage and still be
        // busy, and the picture would then show it in the middle of its work.
        co_await finche([&seconda] { return seconda.secondoFattore() && !seconda.occupato(); },
                        "la seconda fase");
        controllaNomi(QStringLiteral("sblocco-codice"), &seconda);
        salva(seconda.grab(), cartella, QStringLiteral("sblocco-codice-%1").arg(tema));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, which reads it in its constructor. A platform chosen by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString cartella = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/foto");
    QDir().mkpath(cartella);
    try {
        // The bound turns a hang into an exception, and the handler then names the last picture
        // started and how many were written.
        attendi(tutte(app, cartella), tutteLeFoto);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "foto: %s (dopo %d immagini, l'ultima %s)\n", e.what(), scatti,
                     qPrintable(ultima));
        return 1;
    }
    std::printf("foto: %d immagini in %s\n", scatti, qPrintable(cartella));
    for (const QString& c : std::as_const(senzaNomi))
        std::fprintf(stderr, "foto: senza nome accessibile: %s\n", qPrintable(c));
    // Success takes at least one picture and no control left without a name. The pictures are kept
    // in either case, so a failed run can still be looked at.
    return scatti > 0 && senzaNomi.isEmpty() ? 0 : 1;
}
