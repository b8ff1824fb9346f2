// The shell's platform pieces on their own: opening pages, start at login,
// the single-instance lock, the language, the colour scheme, outside text.

#include "app_stato/testo_semplice.h"
#include "core/comune/errore.h"
#include "e2e/banco.h"
#include "l10n/lingua.h"
#include "l10n/testi.h"
#include "piattaforma/apri_pagina.h"
#include "piattaforma/arrivo_vassoio.h"
#include "piattaforma/avvio_automatico_sistema.h"
#include "piattaforma/istanza_unica.h"
#include "piattaforma/schema_colori.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Exercises the pieces that touch the desktop, each against something the test controls: a fake
// opener script, a temporary autostart folder, a second holder of the lock, a second bus
// connection. The language, colour and text functions are pure and run through tables of cases.
// The helper here reads a whole file back and gives an empty string when it cannot be opened, so a
// missing file and an empty one look the same to its callers.
QString letto(const QString& percorso)
{
    QFile f(percorso);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A fake opener that writes each argument it gets on its own line.
TEST(ApriPagina, SoloHttpEHttpsComeUnArgomento)
{
    QTemporaryDir cartella;
    const QString registro = cartella.filePath(QStringLiteral("aperte"));
    const QString finto = cartella.filePath(QStringLiteral("apri"));
    {
        // The inner scope closes the script before it is run: Linux refuses to execute a file that
        // is still open for writing.
        QFile f(finto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // arg() replaces only the numbered %1, so the %s meant for the shell's printf stays. One
        // output line per argument shows if an address was ever split in two.
        f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n")
                    .arg(registro)
                    .toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct Caso
    {
        const char* indirizzo;
        bool aperta;
        const char* argomento;
    };
    // The scheme is matched in any case and comes out in lower case. An address with a raw space,
    // a leading dash, no scheme or no host is refused. In the last case ";$(id)&" must arrive as
    // plain text, which shows that no shell reads it.
    const Caso casi[] = {
        {"https://esempio.it/guida?a=1&b=2", true, "https://esempio.it/guida?a=1&b=2"},
        {"HTTP://esempio.it/x%20y", true, "http://esempio.it/x%20y"},
        {"https://esempio.it/x y", false, ""},
        {"-https://esempio.it", false, ""},
        {"file:///etc/passwd", false, ""},
        {"javascript:alert(1)", false, ""},
        {"/relativo/pagina", false, ""},
        {"esempio.it", false, ""},
        {"", false, ""},
        {"https://", false, ""},
        {"https://esempio.it/a;$(id)&b", true, "https://esempio.it/a;$(id)&b"},
    };
    const ApriPagina apri(finto);
    for (const Caso& c : casi) {
        // Each case starts without a log, so a refused address must leave the file missing, which
        // letto reports as an empty string.
        QFile::remove(registro);
        // The log is read straight after the answer, so the answer must not come before the opener
        // has written its line.
        const bool aperta = attendi(apri.apri(QString::fromUtf8(c.indirizzo)));
        EXPECT_EQ(aperta, c.aperta) << c.indirizzo;
        EXPECT_EQ(letto(registro), c.aperta ? QString::fromUtf8(c.argomento) + u'\n' : QString())
            << c.indirizzo;
    }
    EXPECT_FALSE(
        attendi(ApriPagina(cartella.filePath(QStringLiteral("manca"))).apri(QStringLiteral("https://a.it"))))
        << "an opener that cannot start answers false";
}

// Exec= as desktops read a .desktop file: each argument quoted,
// the four reserved characters escaped, "%" doubled, then the string escape
// of the backslash (so a literal one is four).
TEST(AvvioAutomatico, ExecQuotatoComeLoLeggonoIDesktop)
{
    const QStringList nascosta{QStringLiteral("--nascosta")};
    struct Caso
    {
        const char* percorso;
        const char* exec;
    };
    // The raw strings show the entry's text exactly. For "$" quoting gives "\$" and the string
    // escape then "\\$"; a single backslash becomes two and then four. "%" is only doubled, and
    // the space needs nothing beyond the quotes.
    const Caso casi[] = {
        {"/usr/bin/serrapasso", R"("/usr/bin/serrapasso" "--nascosta")"},
        {"/opt/i miei programmi/serrapasso", R"("/opt/i miei programmi/serrapasso" "--nascosta")"},
        {"/opt/a\"b/serrapasso", R"("/opt/a\\"b/serrapasso" "--nascosta")"},
        {"/opt/$HOME/serrapasso", R"("/opt/\\$HOME/serrapasso" "--nascosta")"},
        {"/opt/`id`/serrapasso", R"("/opt/\\`id\\`/serrapasso" "--nascosta")"},
        {"/opt/100%/serrapasso", R"("/opt/100%%/serrapasso" "--nascosta")"},
        {"/opt/a\\b/serrapasso", R"("/opt/a\\\\b/serrapasso" "--nascosta")"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(execDesktop(QString::fromUtf8(c.percorso), nascosta), QString::fromUtf8(c.exec))
            << c.percorso;
}

TEST(AvvioAutomatico, VoceScrittaValidaETolta)
{
    QTemporaryDir cartella;
    const QString autostart = cartella.filePath(QStringLiteral("config/autostart"));
    AvvioAutomaticoSistema avvio(QStringLiteral("/opt/un posto/serrapasso"), autostart);
    avvio.imposta(false); // never set: removing succeeds quietly
    EXPECT_FALSE(QFile::exists(avvio.voce()));
    // Neither config nor autostart exists yet, so this call has to create the whole path.
    avvio.imposta(true);
    const QString voce = letto(avvio.voce());
    // The newlines on both sides make this match one complete line, not part of another.
    EXPECT_TRUE(voce.contains(QStringLiteral("\nExec=\"/opt/un posto/serrapasso\" \"--nascosta\"\n")))
        << voce.toStdString();
    // desktop-file-utils is in scripts/pacchetti/base.txt: missing, the entry goes unchecked, so it fails.
    const QString validatore = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validatore.isEmpty()) << "desktop-file-validate is missing: run scripts/installa";
    QProcess valida;
    valida.start(validatore, {avvio.voce()});
    ASSERT_TRUE(valida.waitForFinished(30'000)) << valida.errorString().toStdString();
    EXPECT_EQ(valida.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(valida.exitCode(), 0) << valida.readAllStandardOutput().toStdString();
    avvio.imposta(true); // again: replaced whole
    avvio.imposta(false);
    EXPECT_FALSE(QFile::exists(avvio.voce()));
    // Writing twice and then removing must leave the folder empty, not just without the entry.
    EXPECT_TRUE(QDir(autostart).entryList(QDir::Files).isEmpty()) << "no temporary file left";
}

TEST(AvvioAutomatico, UnaCartellaNonScrivibileÈUnErrore)
{
    QTemporaryDir cartella;
    QFile occupato(cartella.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(occupato.open(QIODevice::WriteOnly)); // a file where the folder should be
    occupato.close();
    AvvioAutomaticoSistema avvio(QStringLiteral("/usr/bin/serrapasso"), occupato.fileName());
    // Caught by hand because the message is checked too. Only its beginning is compared, since the
    // reason after it may vary.
    try {
        avvio.imposta(true);
        ADD_FAILURE() << "no error";
    } catch (const Errore& e) {
        EXPECT_TRUE(e.messaggio().startsWith(QStringLiteral("avvio automatico non impostato: ")))
            << e.messaggio().toStdString();
    }
}

// Two holders in one process conflict as two processes do: the lock is on the open file.
TEST(IstanzaUnica, LaSecondaChiedeLaFinestraEIlSegnaleSparisce)
{
    QTemporaryDir cartella;
    IstanzaUnica prima(cartella.path());
    QSignalSpy mostra(&prima, &IstanzaUnica::mostraRichiesta);
    ASSERT_TRUE(prima.prendi());
    {
        // Both late starts are refused and destroyed before the wait begins, so the request has to
        // outlive the one that made it. Passing true makes a refused start leave no request.
        IstanzaUnica silenziosa(cartella.path());
        EXPECT_FALSE(silenziosa.prendi(true));
        IstanzaUnica seconda(cartella.path());
        EXPECT_FALSE(seconda.prendi());
    }
    // wait() runs the event loop, in which the holder notices the signal file.
    ASSERT_TRUE(mostra.wait(10'000)) << "the running one was not asked";
    EXPECT_EQ(mostra.count(), 1) << "a start with --nascosta asks for nothing";
    EXPECT_FALSE(QFile::exists(cartella.filePath(QStringLiteral("mostra.richiesta"))));
}

TEST(IstanzaUnica, UnSegnaleVecchioSiCancellaSenzaMostrare)
{
    QTemporaryDir cartella;
    QFile vecchio(cartella.filePath(QStringLiteral("mostra.richiesta")));
    ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
    // One minute is already too old for a request.
    vecchio.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch() - 60'000));
    vecchio.close();
    // Held by pointer so the lock can be released in the middle of the test.
    auto istanza = std::make_unique<IstanzaUnica>(cartella.path());
    QSignalSpy mostra(istanza.get(), &IstanzaUnica::mostraRichiesta);
    ASSERT_TRUE(istanza->prendi());
    // Checked before the event loop has run, so prendi itself must delete the old file.
    EXPECT_FALSE(QFile::exists(vecchio.fileName()));
    // The loop then runs for 300 ms to catch a request delivered late.
    EXPECT_FALSE(mostra.wait(300));
    // Released with its holder: the next one wins.
    istanza.reset();
    IstanzaUnica dopo(cartella.path());
    EXPECT_TRUE(dopo.prendi());
}

// A tray that appears after the start: its watcher's name, taken on the bus
// by another program, is heard.
TEST(ArrivoVassoio, IlNomeDelWatcherPresoSiSente)
{
    attendi([]() -> QCoro::Task<> {
        ArrivoVassoio arrivo;
        bool comparso = false;
        QObject::connect(&arrivo, &ArrivoVassoio::comparso, [&comparso] { comparso = true; });
        // A named connection of its own has a separate address on the bus, so arrivo sees the name
        // being taken by somebody else.
        QDBusConnection altro =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("pannello"));
        // Fails if the name already has an owner, so the session bus used here must not have a
        // tray watcher of its own.
        EXPECT_TRUE(altro.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        co_await prova::finche([&comparso] { return comparso; }, "il vassoio comparso", 5000);
        // The name is given back before the connection goes, leaving the bus as it was found.
        altro.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("pannello"));
    }());
}

TEST(Lingua, LaSceltaEIRipieghi)
{
    struct Caso
    {
        std::optional<QString> impostata;
        QStringList preferite;
        const char* attesa;
    };
    // A usable setting wins over the preferences, whatever its case and with its territory
    // dropped: "it_CH" gives "it". An unsupported or empty setting is ignored, and the preferences
    // are tried in order, so "de-DE" is skipped for "it-IT". English is what remains when nothing
    // matches.
    const Caso casi[] = {
        {std::nullopt, {QStringLiteral("de-DE"), QStringLiteral("it-IT")}, "it"},
        {std::nullopt, {QStringLiteral("de-DE"), QStringLiteral("fr-FR")}, "en"},
        {std::nullopt, {}, "en"},
        {QStringLiteral("it"), {QStringLiteral("en-US")}, "it"},
        {QStringLiteral("EN"), {QStringLiteral("it-IT")}, "en"},
        {QStringLiteral("it_CH"), {QStringLiteral("en-US")}, "it"},
        {QStringLiteral("de"), {QStringLiteral("it-IT")}, "it"},
        {QStringLiteral("xx"), {QStringLiteral("en-GB")}, "en"},
        {QStringLiteral(""), {QStringLiteral("it")}, "it"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(linguaScelta(c.impostata, c.preferite), QString::fromUtf8(c.attesa))
            << c.impostata.value_or(QStringLiteral("(nessuna)")).toStdString() << " "
            << c.preferite.join(u',').toStdString();
    // The title itself is translated, so it tells which set of texts was returned.
    EXPECT_EQ(Testi::di(QStringLiteral("it")).titolo, QStringLiteral("Serrapasso"));
    EXPECT_EQ(Testi::di(QStringLiteral("en")).titolo, QStringLiteral("Stonewake"));
}

TEST(SchemaColori, IlValoreDelPortale)
{
    // The portal sends an unsigned number: 1 prefers dark, 2 prefers light, 0 states no
    // preference. True stands for dark, and anything without a clear answer gives no value.
    EXPECT_EQ(SchemaColori::daValore(QVariant(1u)), std::optional<bool>(true));
    EXPECT_EQ(SchemaColori::daValore(QVariant(2u)), std::optional<bool>(false));
    EXPECT_EQ(SchemaColori::daValore(QVariant(0u)), std::nullopt);
    EXPECT_EQ(SchemaColori::daValore(QVariant(QStringLiteral("dark"))), std::nullopt);
    // Read() answers a variant inside a variant.
    const QVariant dentro = QVariant::fromValue(QDBusVariant(QVariant(1u)));
    // dentro already wraps the number once and this wraps it again, so both layers must be opened.
    EXPECT_EQ(SchemaColori::daValore(QVariant::fromValue(QDBusVariant(dentro))), std::optional<bool>(true));
}

TEST(TestoSemplice, SenzaControlliNeInversioni)
{
    struct Caso
    {
        QString dentro;
        qsizetype massimo;
        QString fuori;
    };
    // A newline or tab becomes a space, while other controls and the invisible direction marks
    // vanish; of an escape sequence the harmless "[31m" stays visible. The limit counts UTF-16
    // units and includes the ellipsis: with 5, four units are left, and in "abc😀def" the fourth is
    // half of the emoji, so the cut moves back to "abc…".
    const Caso casi[] = {
        {QStringLiteral("chiave del sito"), 200, QStringLiteral("chiave del sito")},
        {QStringLiteral("riga\nsotto\tpoi"), 200, QStringLiteral("riga sotto poi")},
        {QString::fromUtf8("nome\u202Etxt.exe"), 200, QStringLiteral("nometxt.exe")},
        {QString::fromUtf8("a\u2066b\u2069c\u200Bd"), 200, QStringLiteral("abcd")},
        {QStringLiteral("\x1b[31mrosso"), 200, QStringLiteral("[31mrosso")},
        {QStringLiteral("abcdefghij"), 5, QString::fromUtf8("abcd…")},
        {QString::fromUtf8("abc😀def"), 5, QString::fromUtf8("abc…")},
        {QString::fromUtf8("ok😀"), 200, QString::fromUtf8("ok😀")},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(testoSemplice(c.dentro, c.massimo), c.fuori) << c.dentro.toStdString();
    // JSON that is not a string gives empty text rather than "42".
    EXPECT_EQ(testoSemplice(Json(42)), QString());
    EXPECT_EQ(testoSemplice(Json("x")), QStringLiteral("x"));
}

} // namespace
