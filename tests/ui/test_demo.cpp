// ./run --demo's --prova run, as CI runs it: a request approved from an
// independent notification daemon, tessel printing the value, the user's own
// secure store untouched, no process it started left running, its folder gone.

#include "e2e/banco.h"
#include "e2e/svuota_portachiavi.h"
#include "piattaforma/custode_segreti.h"
#include "supporto/attendi.h"

#include <csignal>
#include <gtest/gtest.h>
#include <QCoroProcess>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

TEST(Demo, ProvaApprovataSenzaTracce)
{
    attendi([]() -> QCoro::Task<> {
        // A sentinel under the application's real secure-store name.
        const CustodeSegreti vero(QStringLiteral("serrapasso"));
        co_await vero.scrivi(QStringLiteral("sentinella"), QByteArray("non toccare"));

        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(QStringLiteral(SERRAPASSO_DEMO), {QStringLiteral("--prova")});
        co_await qCoro(demo).waitForFinished(120'000);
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
        co_await vero.togli(QStringLiteral("sentinella"));
    }());
}

// Stopped with Ctrl+C once ready, and failing after it filled the secure
// store: a clean stop exits 0, a failure 1, and both leave the private
// keyring they ran against without any item of theirs.
TEST(Demo, FineConCtrlCOGuastoSenzaSegreti)
{
    attendi([]() -> QCoro::Task<> {
        for (const bool guasto : {false, true}) {
            SCOPED_TRACE(guasto ? "guasto" : "Ctrl+C");
            QProcess demo;
            demo.setProcessChannelMode(QProcess::MergedChannels);
            QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
            ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            if (guasto)
                ambiente.insert(QStringLiteral("SERRAPASSO_DEMO_GUASTO"), QStringLiteral("1"));
            demo.setProcessEnvironment(ambiente);
            demo.start(QStringLiteral(SERRAPASSO_DEMO));
            QString uscita;
            QProcess* p = &demo;
            std::function<bool()> pronta = [p, &uscita] {
                uscita += QString::fromUtf8(p->readAll());
                return uscita.contains(QStringLiteral("Ctrl+C")) || p->state() == QProcess::NotRunning;
            };
            co_await finche(std::move(pronta), "la demo pronta", 120'000);
            if (!guasto)
                ::kill(static_cast<pid_t>(demo.processId()), SIGINT);
            co_await qCoro(demo).waitForFinished(60'000);
            uscita += QString::fromUtf8(demo.readAll());
            EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(demo.exitCode(), guasto ? 1 : 0) << uscita.toStdString();
            EXPECT_EQ(uscita.count(QStringLiteral("svuotato")), 2) << uscita.toStdString();
            for (const QString& servizio : serviziNelPortachiavi())
                EXPECT_FALSE(servizio.startsWith(QStringLiteral("serrapasso-prova-demo")) ||
                             servizio.startsWith(QStringLiteral("tessel:")))
                    << "left in the secure store: " << servizio.toStdString();
        }
    }());
}

} // namespace
