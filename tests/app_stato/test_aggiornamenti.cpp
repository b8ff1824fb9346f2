// The update check's schedule on a real relay serving releases (postino
// --rilasci): nothing without a key, a first check then one per interval,
// once a day unless asked, the manifest seen kept, a failure that does not
// count as a check.

#include "app_stato/app_stato.h"
#include "core/proto/protocollo.h"
#include "piattaforma/installazione_linux.h"
#include "postino/postino_di_prova.h"
#include "supporto/accesso_app_stato.h"
#include "supporto/attendi.h"
#include "supporto/installazione_di_prova.h"
#include "supporto/registro_di_prova.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/file.h>
#include <unistd.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

constexpr qint64 T0 = 1'900'000'000;

// Polls until the condition holds, for up to 10 s.
QCoro::Task<> finche(std::function<bool()> condizione, const char* cosa)
{
    for (int atteso = 0; !condizione(); atteso += 20) {
        if (atteso >= 10'000)
            throw std::runtime_error(std::string("in attesa di: ") + cosa);
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

class ControlloAggiornamenti : public ::testing::Test
{
public:
    QTemporaryDir cartella;
    QTemporaryDir rilasci;
    std::shared_ptr<OrologioManuale> orologio = std::make_shared<OrologioManuale>(T0);
    Firmatario chiaveRilasci = chiave(60);
    std::unique_ptr<PostinoDiProva> postino;
    std::unique_ptr<AppStato> app;
    InstallazioneAggiornamento* installazione = nullptr;
    QTemporaryDir scaricamenti;

    void scriviManifest(const QString& versione, qint64 creato)
    {
        const Json dati{{"versione", u8(versione)},
                        {"creato", creato},
                        {"file",
                         {{"linux-x64",
                           {{"nome", "serrapasso-" + versione.toStdString() + "-linux-x64.tar.gz"},
                            {"sha256", std::string(64, 'b')},
                            {"byte", 10}}}}}};
        QFile f(QDir(rilasci.path()).filePath(QStringLiteral("versioni.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(
            Protocollo().busta(QStringLiteral("versioni"), dati, chiaveRilasci).dump()));
    }

    // A device that knows the relay (no group needed) and the release key.
    QCoro::Task<> prepara(std::optional<QString> chiave, bool conRilasci = true)
    {
        postino = std::make_unique<PostinoDiProva>(
            conRilasci ? QStringList{QStringLiteral("--rilasci"), rilasci.path()} : QStringList{});
        AppStato::Opzioni opzioni;
        opzioni.cartella = cartella.path();
        opzioni.servizioSegreti = QStringLiteral("serrapasso-prova-aggiornamenti");
        opzioni.orologio = orologio;
        opzioni.installazione = installazione;
        opzioni.cartellaScaricamenti = scaricamenti.path();
        app = std::make_unique<AppStato>(opzioni);
        app->primoControlloAggiornamenti = std::chrono::milliseconds(50);
        app->intervalloAggiornamenti = std::chrono::milliseconds(400);
        co_await app->avvia();
        const InfoGruppo info = co_await app->leggiGruppo(postino->indirizzo());
        co_await app->impostaPostino(info);
        if (chiave)
            co_await AccessoProve<AppStato>::impostaConfig(*app, "chiave_rilasci", u8(*chiave));
    }
    qint64 intero(const char* nome) const
    {
        const Json& v = membro(AccessoProve<AppStato>::config(*app), nome);
        return v.is_number_integer() ? v.get<qint64>() : 0;
    }
};

// No key: never a request, whatever asks. With one: the first check, then each interval once a day has
// passed.
TEST_F(ControlloAggiornamenti, ProgrammaENessunaChiave)
{
    attendi([](ControlloAggiornamenti* t) -> QCoro::Task<> {
        t->scriviManifest(QStringLiteral("9.0.0"), T0);
        co_await t->prepara(QString());
        t->app->avviaControlloAggiornamenti();
        // Nothing scheduled, so no tick will ever check; and "Controlla" has ended.
        EXPECT_FALSE(AccessoProve<AppStato>::primoControllo(*t->app).isActive());
        EXPECT_FALSE(AccessoProve<AppStato>::ticchettio(*t->app).isActive());
        co_await t->app->controllaAggiornamenti(true);
        EXPECT_FALSE(t->app->controllo().has_value());
        EXPECT_EQ(t->intero("aggiornamenti_controllato"), 0);

        co_await AccessoProve<AppStato>::impostaConfig(*t->app, "chiave_rilasci", u8(t->chiaveRilasci.pub()));
        t->app->avviaControlloAggiornamenti();
        AppStato* stato = t->app.get();
        co_await finche([stato] { return stato->controllo().has_value(); }, "il primo controllo");
        EXPECT_EQ(stato->controllo()->esito, Controllo::Esito::cePiuNuova);
        EXPECT_EQ(stato->controllo()->manifest->versione, QStringLiteral("9.0.0"));
        EXPECT_EQ(t->intero("aggiornamenti_controllato"), T0);
        EXPECT_EQ(t->intero("manifest_visto"), T0);

        // Within a day the interval's ticks check nothing; past it, the next tick does.
        // A check that goes ahead says so at once, inside the tick's own handler
        // (cambiato, before it asks the relay): handlers on either side of the
        // state's see whether a tick started one, and two ticks handled are the
        // point where one would have.
        t->scriviManifest(QStringLiteral("0.7.1"), T0 + 10);
        t->orologio->avanza(3600);
        int avviati = 0;
        int ticchi = 0;
        bool nelloScatto = false;
        QObject contesto;
        const QTimer& primo = AccessoProve<AppStato>::primoControllo(*stato);
        const QTimer& ticchettio = AccessoProve<AppStato>::ticchettio(*stato);
        QObject::connect(stato, &AppStato::cambiato, &contesto, [&] { avviati += nelloScatto ? 1 : 0; });
        for (const QTimer* timer : {&primo, &ticchettio})
            QObject::connect(timer, &QTimer::timeout, &contesto, [&] { nelloScatto = true; });
        stato->avviaControlloAggiornamenti(); // again: the state's handlers now come after those above
        QObject::connect(&primo, &QTimer::timeout, &contesto, [&] { nelloScatto = false; });
        QObject::connect(&ticchettio, &QTimer::timeout, &contesto, [&] {
            nelloScatto = false;
            ++ticchi;
        });
        // Named before the wait: GCC 12 destroys a capturing lambda's copy inside co_await twice.
        std::function<bool()> dueScatti = [&ticchi] { return ticchi >= 2; };
        co_await finche(std::move(dueScatti), "due scatti dell'intervallo");
        EXPECT_EQ(avviati, 0) << "a tick within a day started a check";
        EXPECT_EQ(stato->controllo()->manifest->versione, QStringLiteral("9.0.0"));
        // "Controlla" checks at once.
        co_await stato->controllaAggiornamenti(true);
        EXPECT_EQ(stato->controllo()->esito, Controllo::Esito::aggiornata);
        EXPECT_EQ(t->intero("manifest_visto"), T0 + 10);
        t->scriviManifest(QStringLiteral("9.9.9"), T0 + 20);
        t->orologio->avanza(86'400);
        co_await finche([stato] { return stato->controllo()->manifest->versione == QStringLiteral("9.9.9"); },
                        "il controllo dopo un giorno");
    }(this));
}

// An older manifest than the one seen is an error and changes nothing; a
// failure does not count as a check, so the next tick tries again.
TEST_F(ControlloAggiornamenti, RitornoIndietroEGuasti)
{
    attendi([](ControlloAggiornamenti* t) -> QCoro::Task<> {
        t->scriviManifest(QStringLiteral("9.0.0"), T0);
        co_await t->prepara(t->chiaveRilasci.pub());
        AppStato* stato = t->app.get();
        co_await stato->controllaAggiornamenti(true);
        EXPECT_TRUE(stato->controllo().has_value());
        if (!stato->controllo())
            co_return;
        t->scriviManifest(QStringLiteral("9.1.0"), T0 - 5);
        t->orologio->avanza(2 * 86'400);
        co_await stato->controllaAggiornamenti(false);
        EXPECT_EQ(stato->erroreAggiornamento(),
                  std::optional<QString>(
                      QStringLiteral("manifest più vecchio di quello già visto: non si torna indietro")));
        EXPECT_EQ(stato->controllo()->manifest->versione, QStringLiteral("9.0.0")) << "the last result stays";
        EXPECT_EQ(t->intero("aggiornamenti_controllato"), T0) << "a failure is not a check";

        // Signed by another key.
        const Json dati{{"versione", "9.2.0"}, {"creato", T0 + 50}};
        QFile f(QDir(t->rilasci.path()).filePath(QStringLiteral("versioni.json")));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QByteArray::fromStdString(
            Protocollo().busta(QStringLiteral("versioni"), dati, chiave(61)).dump()));
        f.close();
        co_await stato->controllaAggiornamenti(true);
        EXPECT_EQ(stato->erroreAggiornamento(),
                  std::optional<QString>(
                      QStringLiteral("il manifest è firmato da una chiave che non è quella dei rilasci")));

        // The relay gone: said only when asked.
        t->postino->ferma();
        co_await stato->controllaAggiornamenti(false);
        EXPECT_FALSE(stato->erroreAggiornamento().has_value());
        co_await stato->controllaAggiornamenti(true);
        EXPECT_TRUE(stato->erroreAggiornamento().value_or(QString()).startsWith(
            QStringLiteral("non riesco a controllare: ")))
            << stato->erroreAggiornamento().value_or(QString()).toStdString();
    }(this));
}

// A relay that serves no releases: not supported, and no error.
TEST_F(ControlloAggiornamenti, PostinoSenzaRilasci)
{
    attendi([](ControlloAggiornamenti* t) -> QCoro::Task<> {
        co_await t->prepara(t->chiaveRilasci.pub(), false);
        co_await t->app->controllaAggiornamenti(true);
        EXPECT_TRUE(t->app->controllo().has_value());
        if (!t->app->controllo())
            co_return;
        EXPECT_EQ(t->app->controllo()->esito, Controllo::Esito::nonSupportata);
        EXPECT_EQ(t->app->controllo()->messaggio,
                  std::optional<QString>(QStringLiteral("questa installazione non pubblica un manifest")));
        EXPECT_FALSE(t->app->erroreAggiornamento().has_value());
    }(this));
}

} // namespace

namespace {

// A release signed by the tool: a new key (0600, never over an old one), the
// manifest of the files in the folder, and a device that trusts that key sees it.
TEST_F(ControlloAggiornamenti, RilascioFirmatoDalloStrumento)
{
    attendi([](ControlloAggiornamenti* t) -> QCoro::Task<> {
        const QString chiaveFile = QDir(t->cartella.path()).filePath(QStringLiteral("rilasci.chiave"));
        QProcess nuova;
        nuova.start(QStringLiteral(SERRAPASSO_RILASCIA), {QStringLiteral("--nuova-chiave"), chiaveFile});
        EXPECT_TRUE(nuova.waitForFinished(10'000));
        EXPECT_EQ(nuova.exitCode(), 0);
        const QString pub = QString::fromLatin1(nuova.readAllStandardOutput().trimmed());
        EXPECT_EQ(pub.size(), 43);
        EXPECT_EQ(QFile::permissions(chiaveFile) & 0x0077, QFileDevice::Permissions()) << "owner only";
        QProcess ancora;
        ancora.start(QStringLiteral(SERRAPASSO_RILASCIA), {QStringLiteral("--nuova-chiave"), chiaveFile});
        EXPECT_TRUE(ancora.waitForFinished(10'000));
        EXPECT_NE(ancora.exitCode(), 0) << "an existing key is never overwritten";

        QFile pacchetto(
            QDir(t->rilasci.path()).filePath(QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz")));
        pacchetto.open(QIODevice::WriteOnly);
        pacchetto.write("contenuto");
        pacchetto.close();
        QFile altro(QDir(t->rilasci.path()).filePath(QStringLiteral("LEGGIMI")));
        altro.open(QIODevice::WriteOnly);
        altro.close();
        QProcess firma;
        firma.start(QStringLiteral(SERRAPASSO_RILASCIA),
                    {QStringLiteral("--versione"), QStringLiteral("9.0.0"), chiaveFile, t->rilasci.path()});
        EXPECT_TRUE(firma.waitForFinished(10'000));
        EXPECT_EQ(firma.exitCode(), 0) << firma.readAllStandardError().toStdString();

        co_await t->prepara(pub);
        co_await t->app->controllaAggiornamenti(true);
        const std::optional<Controllo>& c = t->app->controllo();
        EXPECT_TRUE(c && c->manifest) << t->app->erroreAggiornamento().value_or(QString()).toStdString();
        if (!c || !c->manifest)
            co_return;
        EXPECT_EQ(c->esito, Controllo::Esito::cePiuNuova);
        const FileRilascio* mio = c->manifest->mio(QStringLiteral("linux-x64"));
        EXPECT_TRUE(mio != nullptr);
        if (!mio)
            co_return;
        EXPECT_EQ(mio->nome, QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz"));
        EXPECT_EQ(mio->byte, 9);
        EXPECT_EQ(
            mio->sha256,
            QString::fromLatin1(QCryptographicHash::hash("contenuto", QCryptographicHash::Sha256).toHex()));
        EXPECT_EQ(c->manifest->file.size(), 1u) << "only release files are listed";
    }(this));
}

} // namespace

namespace {

// The installer as the application state sees it: what it was asked to install.
// "Aggiorna": nothing without a newer release, the code when this
// installation does not replace itself, then the download from the relay
// with its progress in steps over 0.02 (and at 1), once however often asked.
TEST_F(ControlloAggiornamenti, InstallaDalPostino)
{
    InstallazioneDiProva fatta;
    installazione = &fatta;
    attendi([](ControlloAggiornamenti* t, InstallazioneDiProva* finta) -> QCoro::Task<> {
        QByteArray dati;
        for (int i = 0; i < 300'000; ++i)
            dati += QByteArray::number(i % 10);
        {
            QFile f(QDir(t->rilasci.path()).filePath(QStringLiteral("serrapasso-9.0.0-linux-x64.tar.gz")));
            f.open(QIODevice::WriteOnly);
            f.write(dati);
            const Json voce{
                {"nome", "serrapasso-9.0.0-linux-x64.tar.gz"},
                {"sha256", QCryptographicHash::hash(dati, QCryptographicHash::Sha256).toHex().toStdString()},
                {"byte", dati.size()}};
            Json file = Json::object();
            file["linux-x64"] = voce;
            Json manifest = Json::object();
            manifest["versione"] = "9.0.0";
            manifest["creato"] = T0;
            manifest["file"] = file;
            QFile m(QDir(t->rilasci.path()).filePath(QStringLiteral("versioni.json")));
            m.open(QIODevice::WriteOnly);
            m.write(QByteArray::fromStdString(
                Protocollo().busta(QStringLiteral("versioni"), manifest, t->chiaveRilasci).dump()));
        }
        co_await t->prepara(t->chiaveRilasci.pub());
        AppStato* stato = t->app.get();
        QString errore;
        try {
            co_await stato->installaAggiornamento();
        } catch (const ErroreAggiornamento& e) {
            errore = e.messaggio();
        }
        EXPECT_EQ(errore, QStringLiteral("non c'è niente da installare"));

        co_await stato->controllaAggiornamenti(true);
        finta->puo = false;
        errore.clear();
        try {
            co_await stato->installaAggiornamento();
        } catch (const ErroreAggiornamento& e) {
            errore = e.messaggio();
        }
        EXPECT_EQ(errore, QStringLiteral("permesso-installazione"));
        EXPECT_TRUE(finta->installati.isEmpty());

        finta->puo = true;
        QList<double> passi;
        QObject::connect(stato, &AppStato::cambiato, stato, [stato, &passi] {
            if (stato->progresso() && (passi.isEmpty() || passi.last() != *stato->progresso()))
                passi.append(*stato->progresso());
        });
        QCoro::Task<> primo = stato->installaAggiornamento();
        EXPECT_TRUE(stato->installando());
        co_await stato->installaAggiornamento(); // a second "Aggiorna": nothing
        co_await std::move(primo);
        EXPECT_EQ(finta->installati, QStringList{QStringLiteral("9.0.0")});
        EXPECT_EQ(finta->contenuto, dati);
        EXPECT_FALSE(stato->installando());
        EXPECT_FALSE(stato->progresso().has_value());
        EXPECT_FALSE(passi.isEmpty());
        if (passi.isEmpty())
            co_return;
        EXPECT_EQ(passi.first(), 0.0);
        EXPECT_EQ(passi.last(), 1.0);
        for (int i = 1; i < passi.size(); ++i)
            EXPECT_TRUE(passi.at(i) - passi.at(i - 1) > 0.02 || passi.at(i) >= 1.0)
                << passi.at(i - 1) << " → " << passi.at(i);
    }(this, &fatta));
}

} // namespace

namespace {

// End to end: a self-contained install at this version, a relay serving a
// signed release one patch newer whose program reports that version.
// "Aggiorna" downloads, checks and unpacks it, the application is asked to
// end, and once its lock is free the new version starts and holds it.
TEST_F(ControlloAggiornamenti, DallAggiornaAllaNuovaVersione)
{
    const QString versione = QStringLiteral("0.7.2");
    QTemporaryDir installazioni;
    const QString p = QDir(installazioni.path()).filePath(QStringLiteral("serrapasso"));
    const QString blocco = QDir(installazioni.path()).filePath(QStringLiteral("istanza.blocco"));
    const QString avvio = QDir(installazioni.path()).filePath(QStringLiteral("avviata.txt"));
    const auto scrivi = [](const QString& percorso, const QByteArray& dati) {
        QDir().mkpath(QFileInfo(percorso).absolutePath());
        QFile f(percorso);
        f.open(QIODevice::WriteOnly);
        f.write(dati);
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    };
    scrivi(QDir(p).filePath(QStringLiteral("serrapasso")),
           "#!/bin/sh\necho 'serrapasso " SERRAPASSO_VERSIONE "'\n");
    scrivi(QDir(p).filePath(QLatin1String(InstallazioneLinux::marcatore)), "");
    // The new version: it answers --version, else takes the instance lock and says so.
    const QString albero = QDir(installazioni.path()).filePath(QStringLiteral("albero"));
    scrivi(QDir(albero).filePath(QStringLiteral("serrapasso/serrapasso")),
           "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'serrapasso 0.7.2'; exit 0; fi\n"
           "exec 9>>'" +
               QFile::encodeName(blocco) + "'\nflock -n 9 || exit 1\necho $$ > '" + QFile::encodeName(avvio) +
               ".pid'\necho 'serrapasso 0.7.2' > '" + QFile::encodeName(avvio) + "'\nexec sleep 20\n");
    scrivi(QDir(albero).filePath(QStringLiteral("serrapasso/serrapasso.installazione")), "");
    const QString tarball =
        QDir(rilasci.path())
            .filePath(QStringLiteral("serrapasso-") + versione + QStringLiteral("-linux-x64.tar.gz"));
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-czf"), tarball, QStringLiteral("-C"), albero, QStringLiteral("serrapasso")});
    ASSERT_TRUE(tar.waitForFinished());
    QFile archivio(tarball);
    ASSERT_TRUE(archivio.open(QIODevice::ReadOnly));
    const QByteArray dati = archivio.readAll();
    Json voce = Json::object();
    voce["nome"] = u8(QFileInfo(tarball).fileName());
    voce["sha256"] = QCryptographicHash::hash(dati, QCryptographicHash::Sha256).toHex().toStdString();
    voce["byte"] = dati.size();
    Json manifest = Json::object();
    manifest["versione"] = u8(versione);
    manifest["creato"] = T0;
    manifest["file"] = Json::object();
    manifest["file"]["linux-x64"] = voce;
    QFile m(QDir(rilasci.path()).filePath(QStringLiteral("versioni.json")));
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    m.write(QByteArray::fromStdString(
        Protocollo().busta(QStringLiteral("versioni"), manifest, chiaveRilasci).dump()));
    m.close();

    // The running instance's lock, held by "the application" until it is asked to end.
    const int fd = ::open(QFile::encodeName(blocco).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    int chiusa = -1;
    InstallazioneLinux linux(p, blocco, [&fd, &chiusa] { chiusa = ::close(fd); });
    installazione = &linux;
    attendi([](ControlloAggiornamenti* t, QString avviata, QString installata, int* uscita) -> QCoro::Task<> {
        co_await t->prepara(t->chiaveRilasci.pub());
        AppStato* stato = t->app.get();
        co_await stato->controllaAggiornamenti(true);
        EXPECT_TRUE(stato->controllo() && stato->controllo()->esito == Controllo::Esito::cePiuNuova);
        EXPECT_TRUE(stato->puoInstallare());
        co_await stato->installaAggiornamento();
        EXPECT_EQ(stato->erroreAggiornamento(), std::nullopt);
        co_await finche([uscita] { return *uscita == 0; }, "la richiesta di uscire");
        co_await finche([&avviata] { return QFileInfo::exists(avviata); }, "la nuova versione avviata");
        QFile f(avviata);
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), QByteArray("serrapasso 0.7.2\n"));
        EXPECT_TRUE(QFileInfo::exists(installata + QStringLiteral(".prima")));
        QProcess chiesta;
        chiesta.start(QDir(installata).filePath(QStringLiteral("serrapasso")), {QStringLiteral("--version")});
        chiesta.waitForFinished();
        EXPECT_EQ(chiesta.readAllStandardOutput(), QByteArray("serrapasso 0.7.2\n"));
    }(this, avvio, p, &chiusa));
    // The new one holds the lock now; then it is ended.
    const int prova = ::open(QFile::encodeName(blocco).constData(), O_RDWR | O_CLOEXEC);
    EXPECT_NE(::flock(prova, LOCK_EX | LOCK_NB), 0) << "the new version holds the instance lock";
    ::close(prova);
    QFile pid(avvio + QStringLiteral(".pid"));
    if (pid.open(QIODevice::ReadOnly))
        ::kill(static_cast<pid_t>(pid.readAll().trimmed().toLongLong()), SIGTERM);
}

} // namespace
