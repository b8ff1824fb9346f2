/*
 * Drives whole devices, a test vault and the tessel program through the flows a person would
 * follow. Banco seeds the vault, founds the group on one device, then admits others or pairs
 * tessel by comparing codes. Each DispositivoApp queues the events of its app, and prossimoChe
 * takes them from that queue, while finche polls for conditions that have no event to wait on. A
 * device must be started before it can join or unlock, and the group must exist before anything is
 * paired. Failures are thrown as runtime_error with the step that went wrong.
 */
#include "banco.h"

#include "vault_prova/seminatore.h"

#include <QCoroProcess>
#include <QCoroTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <stdexcept>

namespace serrapasso::prova {

namespace {

// Anna owns the group; Carlo works on the project "sito". Few key-derivation
// rounds: the tests measure behaviour, not PBKDF2.
const char* const seme = R"({
  "account": [
    {"email": "anna@esempio.it", "nome": "Anna", "password": "pw-anna", "iterazioni": 5000},
    {"email": "carlo@esempio.it", "nome": "Carlo", "password": "pw-carlo", "iterazioni": 5000},
    {"email": "dora@esempio.it", "nome": "Dora", "password": "pw-dora", "iterazioni": 5000, "mail2fa": true}
  ],
  "organizzazioni": [
    {"nome": "Bottega", "membri": ["anna@esempio.it", "carlo@esempio.it"],
     "raccolte": [{"nome": "Progetto sito"}, {"nome": "Progetto blog"}, {"nome": "Inbox"},
                  {"nome": "Archivio", "sola_lettura_per": ["anna@esempio.it", "carlo@esempio.it"]}]}
  ],
  "voci": [
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/db", "utente": "app",
     "password": "s3gr3t0", "uri": "postgres://db.sito.example/app", "totp": "JBFHX9CSUMMI2IFV",
     "campi": {"host": "db.sito.example", "nome_db": "app"}},
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/smtp", "utente": "posta",
     "password": "smtp-pw"},
    {"organizzazione": "Bottega", "raccolte": ["Progetto blog"], "nome": "blog/admin", "password": "blog-pw"},
    {"account": "anna@esempio.it", "nome": "personale/banca", "password": "1234"}
  ]
})";

} // namespace

// Tests the condition before each wait, so one that already holds returns without suspending. The
// limit counts 20 ms steps, not measured time: with 50 ms it sleeps three times, and throws when
// the count reaches 60. The condition is held by value, but whatever it captures by reference must
// outlive the wait.
QCoro::Task<> finche(std::function<bool()> condizione, const char* cosa, int millisecondi)
{
    for (int atteso = 0; !condizione(); atteso += 20) {
        if (atteso >= millisecondi)
            throw std::runtime_error(std::string("in attesa di: ") + cosa);
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

DispositivoApp::DispositivoApp(QString suoNome, QString cartella)
    : nome(std::move(suoNome))
    , m_cartella(std::move(cartella))
{}

DispositivoApp::~DispositivoApp()
{
    spegni();
}

// Depends on the name and folder alone, so a restarted device finds its own secrets again, while
// another device of the same name in a different folder gets its own space.
QString DispositivoApp::servizioSegreti() const
{
    return QStringLiteral("serrapasso-prova-") + nome + QLatin1Char('-') +
           QString::number(qHash(m_cartella), 16);
}

QCoro::Task<> DispositivoApp::avvia()
{
    AppStato::Opzioni opzioni;
    opzioni.cartella = m_cartella;
    // Each device its own space in the secure store, unique to this folder.
    opzioni.servizioSegreti = servizioSegreti();
    // The app is given a pointer to a member of this object, which therefore has to outlive it.
    opzioni.verifica = &verifica;
    m_app = std::make_unique<AppStato>(opzioni);
    m_app->intervalloIngresso = std::chrono::milliseconds(100);
    // Connected before the app starts, so events sent during startup are queued as well. The app
    // is also the context object, which ends the connection when it is destroyed.
    QObject::connect(m_app.get(), &AppStato::evento, m_app.get(), [this](const EventoCondiviso& e) {
        // Engine errors go to the test's log: a hang is then explained.
        if (const auto* errore = std::get_if<EvErrore>(e.get()))
            qWarning("%s: %s", qPrintable(nome), qPrintable(errore->messaggio));
        // The event is queued before anyone is woken, because a woken waiter looks for it in the
        // queue. The list of waiters is emptied before it is walked, so one that registers again
        // does not change the list being looped over.
        m_eventi.push_back(e);
        for (const auto& sveglia : std::exchange(m_sveglie, {}))
            sveglia(true);
    });
    co_await m_app->avvia();
}

// The folder stays the same, so the new app starts from what the old one stored. Events not yet
// read are lost.
QCoro::Task<> DispositivoApp::riavvia()
{
    spegni();
    co_await avvia();
}

void DispositivoApp::spegni()
{
    // The app goes first: events it sends while closing still reach the queue and are then cleared
    // with the rest. Calling this with no app running does nothing.
    m_app.reset();
    m_eventi.clear();
}

// Returns the oldest queued event that matches and leaves the others in place, so waits for
// different events can be written in any order. The 30 seconds cover the whole call and do not
// start again with each event.
QCoro::Task<EventoCondiviso> DispositivoApp::prossimoChe(std::function<bool(const Evento&)> vale)
{
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        for (auto it = m_eventi.begin(); it != m_eventi.end(); ++it) {
            if (vale(**it)) {
                // Copied before the erase, which would invalidate the iterator it is read through.
                EventoCondiviso e = *it;
                m_eventi.erase(it);
                co_return e;
            }
        }
        const auto resta = limite - std::chrono::steady_clock::now();
        if (resta <= std::chrono::steady_clock::duration::zero())
            throw std::runtime_error("nessun evento atteso su " + nome.toStdString());
        // Woken by the next event (no polling: the benchmark times these waits) or by the deadline.
        Attesa<bool> sveglia;
        // The event and the timer each get a resolver for the same wait. The value they pass is
        // not read: after waking, the loop scans the queue and checks the deadline again. That
        // also covers a timer cut down to whole milliseconds that fires slightly early.
        m_sveglie.push_back(sveglia.risolutore());
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(resta),
                           [r = sveglia.risolutore()] { r(false); });
        co_await sveglia;
    }
}

Banco::Banco(std::optional<QString> vaultEsterno, std::optional<Json> semeVault)
    : m_seme(semeVault ? std::move(*semeVault) : Json::parse(seme))
{
    // An outside vault is neither seeded nor started here. The seed is still kept, because sblocca
    // reads the passwords from it.
    if (vaultEsterno) {
        indirizzoVault = *vaultEsterno;
        return;
    }
    // The store is created and filled before the server that refers to it.
    archivioVault = std::make_unique<ArchivioVault>(cartella.filePath(QStringLiteral("vault.sqlite")));
    semina(*archivioVault, m_seme);
    OpzioniVault opzioni;
    opzioni.cartellaCodici = cartella.filePath(QStringLiteral("codici")); // the mailbox of e-mailed codes
    vault = std::make_unique<ServerVault>(*archivioVault, opzioni);
    // Asking for port 0 lets the system pick a free one, so several benches can run side by side.
    // A returned 0 means that listening failed.
    const quint16 porta = vault->listen(QHostAddress::LocalHost, 0);
    if (porta == 0)
        throw std::runtime_error("vault-prova non ascolta");
    indirizzoVault = QStringLiteral("http://127.0.0.1:%1").arg(porta);
}

Banco::~Banco() = default;

// The password comes from the seed, so tests name just the address. An address missing from the
// seed goes on with an empty password, and it is left to the vault to answer.
QCoro::Task<> Banco::sblocca(DispositivoApp& d, QString email)
{
    QString password;
    const Json& account = membro(m_seme, "account");
    if (account.is_array())
        for (const Json& a : account)
            if (testoDi(membro(a, "email")) == email)
                password = testoDi(membro(a, "password"));
    co_await d.app().sbloccaVault(email, password, std::nullopt, 0, indirizzoVault);
}

QCoro::Task<> Banco::fonda(DispositivoApp& titolare)
{
    co_await titolare.avvia();
    co_await fondaGruppo(titolare);
}

// Creating the group takes two attempts. The first is expected to fail with a message naming the
// device's public key; once that key is pinned on the relay, the same call must succeed. Without a
// relay of its own, the shared one is used.
QCoro::Task<> Banco::fondaGruppo(DispositivoApp& titolare, PostinoDiProva* suo)
{
    PostinoDiProva& dove = suo ? *suo : postino;
    const InfoGruppo info = co_await titolare.app().leggiGruppo(dove.indirizzo());
    co_await titolare.app().impostaPostino(info);
    co_await titolare.app().creaGruppo(QStringLiteral("anna@esempio.it"), QStringLiteral("Bottega"),
                                       QStringLiteral("Anna"));
    // The relay takes a genesis only from the key pinned on it; the message says which one.
    const QString pub = titolare.app().attivo()->io.pub();
    // Success at this point is a failure of the test: it would mean that the relay took a genesis
    // from a key nobody had pinned.
    if (!titolare.app().errore() || !titolare.app().errore()->contains(pub))
        throw std::runtime_error("la creazione doveva chiedere di fissare la genesi");
    if (dove.fissaGenesi(pub) != 0)
        throw std::runtime_error("fissa-genesi non riuscito");
    co_await titolare.app().creaGruppo(QStringLiteral("anna@esempio.it"), QStringLiteral("Bottega"),
                                       QStringLiteral("Anna"));
    if (titolare.app().errore())
        throw std::runtime_error(titolare.app().errore()->toStdString());
    // The vault is unlocked after the group exists, and the function returns once the engine is
    // connected, so callers can use the device at once.
    co_await sblocca(titolare, QStringLiteral("anna@esempio.it"));
    co_await finche([&titolare] { return titolare.motore().collegato(); }, "anna collegata");
}

QCoro::Task<> Banco::entra(DispositivoApp& nuovo, DispositivoApp& chi, std::optional<QString> persona)
{
    co_await nuovo.avvia();
    const InfoGruppo info = co_await nuovo.app().leggiGruppo(postino.indirizzo());
    co_await nuovo.app().impostaPostino(info);
    // This pointer is captured by the waits below, so the new device must not be restarted until
    // they finish.
    AppStato* app = &nuovo.app();
    app->unisciti(persona); // keeps polling in the background
    // An error also ends the wait, so that it is reported in its own words and not as a timeout.
    co_await finche([app] { return app->fase() == Fase::ingresso || app->errore(); }, "il codice d'ingresso");
    if (app->errore())
        throw std::runtime_error(app->errore()->toStdString());
    const auto visto = co_await chi.prossimo<EvAbbinamento>();
    const Abbinamento a = visto->abbinamento;
    // The person reads the code on the new device and picks it among the three.
    const QString codice = app->codiceIngresso().value_or(QString());
    // The code shown on the new device must be among those offered on the admitting one, or the
    // person would have nothing right to pick.
    if (!a.scelte.contains(codice))
        throw std::runtime_error("il codice del nuovo dispositivo non è fra quelli da scegliere");
    co_await chi.app().confermaAbbinamento(a.id, codice);
    if (chi.app().errore())
        throw std::runtime_error(chi.app().errore()->toStdString());
    // Being admitted and being connected are separate steps; returning after the first could leave
    // a test acting on a device that is still offline.
    co_await finche([app] { return app->fase() == Fase::pronto; }, "ammesso nel gruppo");
    co_await finche([&nuovo] { return nuovo.motore().collegato(); }, "collegato");
}

// An existing file of the same name is replaced. A short write counts as a failure, so a test does
// not go on with half a file.
QString Banco::file(const QString& nome, const QByteArray& valore) const
{
    QFile f(cartella.filePath(nome));
    if (!f.open(QIODevice::WriteOnly) || f.write(valore) != valore.size())
        throw std::runtime_error("non riesco a scrivere " + nome.toStdString());
    return f.fileName();
}

std::unique_ptr<QProcess> Banco::tessel(const QStringList& argomenti, const QString& casa)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
    // A home of its own keeps the run away from the user's real data, and dropping the inherited
    // session variable means that a session applies just when a test passes one.
    a.insert(QStringLiteral("TESSEL_HOME"), casa.isEmpty() ? casaTessel.path() : casa);
    a.remove(QStringLiteral("TESSEL_SESSIONE"));
    p->setProcessEnvironment(a);
    // Starting does not wait for the program. The caller must keep the returned pointer until it
    // has ended, since destroying a QProcess kills one that is still running.
    p->start(QStringLiteral(SERRAPASSO_TESSEL), argomenti);
    return p;
}

// Gives the program up to 60 seconds. The output returned is what has not been read yet, so a
// caller that reads along must join the two parts itself.
QCoro::Task<Uscita> Banco::fine(QProcess* p)
{
    co_await qCoro(p).waitForFinished(60'000);
    co_return Uscita{p->exitCode(), QString::fromUtf8(p->readAllStandardOutput()),
                     QString::fromUtf8(p->readAllStandardError())};
}

QStringList Banco::chiedi(const QString& voce, const QString& sessione, const QString& campi)
{
    return {QStringLiteral("chiedi"),  voce,  QStringLiteral("--motivo"),   QStringLiteral("le prove"),
            QStringLiteral("--campi"), campi, QStringLiteral("--sessione"), sessione};
}

// Pairs tessel as a host and checks that both sides show matching codes. An empty relay address or
// home means the shared one; scegli, if given, replaces the plain confirmation, so a test can make
// the choice its own way.
QCoro::Task<> Banco::abbinaTessel(DispositivoApp& chi, QString suoPostino, QString casa, SceltaCodice scegli)
{
    auto p = tessel({QStringLiteral("abbina"), QStringLiteral("--postino"),
                     suoPostino.isEmpty() ? postino.indirizzo() : suoPostino, QStringLiteral("--nome"),
                     QStringLiteral("agente")},
                    casa);
    const auto visto = co_await chi.prossimo<EvAbbinamento>();
    const Abbinamento a = visto->abbinamento;
    if (!a.host())
        throw std::runtime_error("l'abbinamento di tessel non è di un host");
    // What tessel tells the person to pick, read from its own output.
    static const QRegularExpression scegliIl(QStringLiteral("scegli il codice ([A-Z2-7]{4}-[A-Z2-7]{4})"));
    // Each read drains the process, and the sentence may arrive in pieces, so the text is gathered
    // here and searched as a whole each time.
    QString uscito;
    QString codice;
    QProcess* processo = p.get();
    // Also true once the program has stopped, so an early exit fails at the comparison below and
    // not after the full wait. The captured references stay valid because this coroutine waits for
    // finche to end.
    std::function<bool()> stampato = [processo, &uscito, &codice] {
        uscito += QString::fromUtf8(processo->readAllStandardOutput());
        codice = scegliIl.match(uscito).captured(1);
        return !codice.isEmpty() || processo->state() == QProcess::NotRunning;
    };
    co_await finche(std::move(stampato), "il codice da scegliere stampato da tessel");
    if (codice != a.codice)
        throw std::runtime_error("tessel non dice di scegliere il codice del suo computer");
    if (scegli)
        co_await scegli(chi, a.id, codice);
    else
        co_await chi.app().confermaAbbinamento(a.id, codice);
    const Uscita u = co_await fine(p.get());
    // Adds what was printed after the last poll, since the group code may be in either part.
    uscito += u.out;
    if (u.codice != 0)
        throw std::runtime_error("tessel abbina: " + u.err.toStdString());
    // The empty case needs its own check: any text contains the empty string, so a missing group
    // code would otherwise pass as shown.
    if (a.codiceGruppo.isEmpty() || !uscito.contains(a.codiceGruppo))
        throw std::runtime_error("tessel non mostra il codice del gruppo che il dispositivo mostra");
}

} // namespace serrapasso::prova
