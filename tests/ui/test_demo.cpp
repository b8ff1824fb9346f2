// ./run --demo's --prova run, as CI runs it: a request approved from an
// independent notification daemon, tessel printing the value, the user's own
// secure store untouched, no process it started left running, its folder gone.

#include "e2e/banco.h"
#include "e2e/svuota_portachiavi.h"
#include "piattaforma/custode_segreti.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <csignal>
#include <gtest/gtest.h>
#include <QCoroProcess>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The keyring the wrapper unlocked with its password ("pw"), through
// gnome-keyring's own call: a locked keyring otherwise asks a person.
struct SegretoDBus
{
    QDBusObjectPath sessione;
    QByteArray parametri;
    QByteArray valore;
    QString tipo;
};

QDBusArgument& operator<<(QDBusArgument& a, const SegretoDBus& s)
{
    a.beginStructure();
    a << s.sessione << s.parametri << s.valore << s.tipo;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, SegretoDBus& s)
{
    a.beginStructure();
    a >> s.sessione >> s.parametri >> s.valore >> s.tipo;
    a.endStructure();
    return a;
}

} // namespace
Q_DECLARE_METATYPE(SegretoDBus)
namespace {

const QString segreti = QStringLiteral("org.freedesktop.secrets");
const QDBusObjectPath raccolta(QStringLiteral("/org/freedesktop/secrets/collection/login"));

bool blocca()
{
    QDBusMessage m = QDBusMessage::createMethodCall(segreti, QStringLiteral("/org/freedesktop/secrets"),
                                                    QStringLiteral("org.freedesktop.Secret.Service"),
                                                    QStringLiteral("Lock"));
    m << QVariant::fromValue(QList<QDBusObjectPath>{raccolta});
    return QDBusConnection::sessionBus().call(m).type() == QDBusMessage::ReplyMessage;
}

bool sblocca()
{
    qDBusRegisterMetaType<SegretoDBus>();
    QDBusMessage apri = QDBusMessage::createMethodCall(segreti, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("OpenSession"));
    apri << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage sessione = QDBusConnection::sessionBus().call(apri);
    if (sessione.type() != QDBusMessage::ReplyMessage)
        return false;
    const SegretoDBus parola{sessione.arguments().value(1).value<QDBusObjectPath>(),
                             {},
                             QByteArray("pw"),
                             QStringLiteral("text/plain")};
    QDBusMessage m = QDBusMessage::createMethodCall(
        segreti, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    m << QVariant::fromValue(raccolta) << QVariant::fromValue(parola);
    return QDBusConnection::sessionBus().call(m).type() == QDBusMessage::ReplyMessage;
}

// The demo's services still in the keyring. The check registers a{ss} itself,
// so it sees what the demo left whatever the demo's own code registers.
QStringList serviziDellaDemo()
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QStringList suoi;
    for (const QString& servizio : serviziNelPortachiavi())
        if (servizio.startsWith(QStringLiteral("serrapasso-prova-demo")) ||
            servizio.startsWith(QStringLiteral("tessel:")))
            suoi << servizio;
    return suoi;
}

// Bounds for a hang, not a pace. A demo's run: each of its own steps waits
// at most 30 s (tessel 60 s) and names itself when it fails; a run takes 6 s
// on an idle machine, 10 to 14 s beside two busy cores. Around it: the secure
// store's calls, the demo's exit.
constexpr std::chrono::minutes unaDemo{2};
constexpr std::chrono::minutes attorno{1};

// Waits for the demo to end; one still running is stopped as Ctrl+C stops
// it (it empties its keyring and ends what it started) and the test fails.
QCoro::Task<> finita(QProcess& demo, std::chrono::milliseconds limite)
{
    // Already ended (a failing run exits on its own): waitForFinished would
    // answer false, and processId() is 0, which kill() reads as our own group.
    if (demo.state() == QProcess::NotRunning)
        co_return;
    const bool uscita = co_await qCoro(demo).waitForFinished(limite);
    EXPECT_TRUE(uscita) << "the demo still runs after " << limite.count() / 1000 << " s";
    if (uscita)
        co_return;
    ::kill(static_cast<pid_t>(demo.processId()), SIGINT);
    if (!co_await qCoro(demo).waitForFinished(std::chrono::milliseconds(attorno)))
        demo.kill();
}

TEST(Demo, ProvaApprovataSenzaTracce)
{
    QCoro::Task<> prova = []() -> QCoro::Task<> {
        // A sentinel under the application's real secure-store name.
        const CustodeSegreti vero(QStringLiteral("serrapasso"));
        co_await vero.scrivi(QStringLiteral("sentinella"), QByteArray("non toccare"));

        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(SERRAPASSO_DEMO), {QStringLiteral("--prova")});
        co_await finita(demo, unaDemo);
        const QString uscita = QString::fromUtf8(demo.readAll());
        EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(demo.exitCode(), 0) << uscita.toStdString();
        EXPECT_TRUE(uscita.contains(QStringLiteral("approvata dalla notifica, tessel ha stampato il valore")))
            << uscita.toStdString();

        EXPECT_EQ(co_await vero.leggi(QStringLiteral("sentinella")),
                  std::optional<QByteArray>("non toccare"));
        EXPECT_FALSE((co_await vero.leggi(QStringLiteral("dispositivo_seme"))).has_value())
            << "the demo's device key went to the real secure-store name";

        const QRegularExpressionMatch cartella =
            QRegularExpression(QStringLiteral("demo: cartella (\\S+)")).match(uscita);
        EXPECT_TRUE(cartella.hasMatch());
        EXPECT_FALSE(QDir(cartella.captured(1)).exists()) << "its folder is removed";
        const QRegularExpressionMatch processi =
            QRegularExpression(QStringLiteral("demo: processi ([0-9 ]+)")).match(uscita);
        EXPECT_TRUE(processi.hasMatch());
        for (const QString& pid : processi.captured(1).split(u' ', Qt::SkipEmptyParts))
            EXPECT_NE(::kill(pid.toInt(), 0), 0) << "process " << pid.toStdString() << " still runs";
        const QRegularExpressionMatch suo =
            QRegularExpression(QStringLiteral("demo: portachiavi (\\S+) svuotato")).match(uscita);
        EXPECT_TRUE(suo.hasMatch()) << uscita.toStdString();
        const CustodeSegreti demoSegreti(suo.captured(1));
        for (const char* chiave : {"dispositivo_seme", "vault"})
            EXPECT_FALSE((co_await demoSegreti.leggi(QString::fromLatin1(chiave))).has_value())
                << "the demo left " << chiave << " in the secure store";
        EXPECT_EQ(serviziDellaDemo().join(u' '), QString()) << "tessel's host key and session go too";
        co_await vero.togli(QStringLiteral("sentinella"));
    }();
    attendi(std::move(prova), unaDemo + 2 * attorno);
}

// Stopped with Ctrl+C once ready, failing after it filled the secure store,
// or stopped with the keyring locked under it. The demo runs as its own
// process, which registers no D-Bus type but its own: a clean stop exits 0,
// a failure 1, and both leave no item of theirs; a keyring it could not
// empty is said, per service, with exit 1, and never called emptied.
TEST(Demo, FineConCtrlCOGuastoSenzaSegreti)
{
    QCoro::Task<> prova = []() -> QCoro::Task<> {
        struct Caso
        {
            const char* nome;
            bool guasto;
            bool bloccato;
            int codice;
        };
        const Caso casi[] = {{"Ctrl+C", false, false, 0},
                             {"guasto", true, false, 1},
                             {"portachiavi bloccato", false, true, 1}};
        for (const Caso& c : casi) {
            SCOPED_TRACE(c.nome);
            QProcess demo;
            demo.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
            ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            if (c.guasto)
                ambiente.insert(QStringLiteral("SERRAPASSO_DEMO_GUASTO"), QStringLiteral("1"));
            demo.setProcessEnvironment(ambiente);
            demo.start(QStringLiteral(SERRAPASSO_DEMO));
            QString uscita;
            QProcess* p = &demo;
            // Stopped once its request waits, as a person would: before that
            // the demo notices Ctrl+C only when the request arrives, and with
            // the keyring locked under it none ever does.
            std::function<bool()> pronta = [p, &uscita] {
                uscita += QString::fromUtf8(p->readAll());
                return QRegularExpression(QStringLiteral("demo: richiesta \\S+ in attesa"))
                           .match(uscita)
                           .hasMatch() ||
                       p->state() == QProcess::NotRunning;
            };
            co_await finche(std::move(pronta), "la demo pronta",
                            static_cast<int>(std::chrono::milliseconds(unaDemo).count()));
            if (c.bloccato) {
                EXPECT_EQ(serviziDellaDemo().size(), 2) << "the premise: both services hold its secrets";
                EXPECT_TRUE(blocca());
            }
            if (!c.guasto)
                ::kill(static_cast<pid_t>(demo.processId()), SIGINT);
            co_await finita(demo, attorno);
            uscita += QString::fromUtf8(demo.readAll());
            EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(demo.exitCode(), c.codice) << uscita.toStdString();
            const QRegularExpression svuotato(QStringLiteral("demo: portachiavi \\S+ svuotato"));
            const QRegularExpression pieno(
                QStringLiteral("demo: il portachiavi \\S+ resta pieno: .*IsLocked"));
            EXPECT_EQ(uscita.count(svuotato), c.bloccato ? 0 : 2) << uscita.toStdString();
            EXPECT_EQ(uscita.count(pieno), c.bloccato ? 2 : 0) << uscita.toStdString();
            if (c.bloccato) {
                EXPECT_EQ(serviziDellaDemo().size(), 2) << "what it said it could not remove is there";
                EXPECT_TRUE(sblocca());
                for (const QString& servizio : serviziDellaDemo())
                    svuotaServizio(servizio);
            }
            EXPECT_EQ(serviziDellaDemo().join(u' '), QString()) << "left in the secure store";
        }
    }();
    // Three runs, and room for one step to run out its own bound.
    attendi(std::move(prova), unaDemo + 3 * attorno);
}

} // namespace
