// The settings' update row: its lines in each state as a table, the sizes the
// confirmation writes, and "Controlla" against a real relay.

#include "e2e/banco.h"
#include "supporto/accesso_app_stato.h"
#include "supporto/attendi.h"
#include "supporto/controllo_di_prova.h"
#include "supporto/widget_di_prova.h"
#include "ui/aggiornamenti/riga_aggiornamenti.h"
#include "ui/aggiornamenti/testi_aggiornamenti.h"

#include <gtest/gtest.h>
#include <QPushButton>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Checks what the update row says and does, first through plain functions and then as a live
// widget. A hand-built state goes into righeAggiornamenti and a list of lines comes out; a
// Manifest goes into testiAggiornaOra and a title and body come out, with no window or relay. The
// last test puts a RigaAggiornamenti on an app founded against the test bench and follows its
// button through one check.
Controllo controllo(Controllo::Esito esito, std::optional<QString> versione = std::nullopt,
                    std::optional<QString> note = std::nullopt,
                    std::optional<QString> messaggio = std::nullopt)
{
    return controlloDiProva(esito, std::move(versione), std::move(note), std::move(messaggio));
}

TEST(RigaAggiornamenti, RighePerStato)
{
    // The version comes from the build's macro, so a new release doesn't break the table.
    const QString questa = QStringLiteral("Questa è la ") + QStringLiteral(SERRAPASSO_VERSIONE) + u'.';
    using E = Controllo::Esito;
    struct Caso
    {
        const char* cosa;
        StatoRigaAggiornamenti stato;
        QStringList righe;
    };
    // Several members can be set at once, and the expected lines show which wins. Without a key
    // the 9.0.0 already found isn't mentioned, and a running download takes its place too.
    // Progress is rounded, not cut: 0.426 is 42.6 percent and reads 43%. A check's own message
    // replaces the stock sentence, while an error is added under the status as a third line.
    const Caso casi[] = {
        {"senza chiave",
         {false, controllo(E::cePiuNuova, QStringLiteral("9.0.0")), std::nullopt, std::nullopt},
         {questa,
          QStringLiteral("Questa installazione non firma i rilasci: gli aggiornamenti si fanno a mano "
                         "dalla pagina di download.")}},
        {"scarica",
         {true, controllo(E::cePiuNuova, QStringLiteral("9.0.0")), 0.426, std::nullopt},
         {questa, QStringLiteral("Sto scaricando: 43%")}},
        {"mai controllato", {}, {questa, QStringLiteral("Non ho ancora controllato.")}},
        {"nuova con note",
         {true, controllo(E::cePiuNuova, QStringLiteral("9.0.0"), QStringLiteral("Più veloce.")),
          std::nullopt, std::nullopt},
         {questa, QStringLiteral("C'è la 9.0.0. Più veloce.")}},
        {"aggiornata",
         {true, controllo(E::aggiornata, QStringLiteral("0.7.1")), std::nullopt, std::nullopt},
         {questa, QStringLiteral("È l'ultima.")}},
        {"non supportata con messaggio",
         {true,
          controllo(E::nonSupportata, std::nullopt, std::nullopt,
                    QStringLiteral("questa installazione non "
                                   "pubblica un manifest")),
          std::nullopt, std::nullopt},
         {questa, QStringLiteral("questa installazione non pubblica un manifest")}},
        {"non supportata senza",
         {true, controllo(E::nonSupportata), std::nullopt, std::nullopt},
         {questa, QStringLiteral("Da questo sistema si aggiorna a mano.")}},
        {"errore: tre righe",
         {true, std::nullopt, std::nullopt, QStringLiteral("non riesco a controllare: x")},
         {questa, QStringLiteral("Non ho ancora controllato."),
          QStringLiteral("non riesco a controllare: x")}},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(righeAggiornamenti(c.stato), c.righe) << c.cosa;
}

TEST(RigaAggiornamenti, DialoghiEDimensioni)
{
    // An MB here is 1024 × 1024 bytes, so 5'242'880 is exactly five; one byte less than a whole MB
    // still rounds to 1.0. The leading space and brackets belong to the result, ready to be
    // appended to a sentence.
    EXPECT_EQ(dimensioneMB(5'242'880), QStringLiteral(" (5.0 MB)"));
    EXPECT_EQ(dimensioneMB(1'048'575), QStringLiteral(" (1.0 MB)"));

    // The confirmation, whole: notes, the download, then what happens after.
    const QString scarico =
        QStringLiteral(" e ne controllo l'impronta, che è firmata insieme al resto del rilascio.");
#ifdef Q_OS_WIN
    const QString poi =
        QStringLiteral("Poi l'app si chiude e riparte aggiornata. La versione di adesso resta "
                       "sul disco accanto, finché la nuova non è partita bene.");
#else
    // The text as it stands, so that any change shows here.
    const QString poi = QStringLiteral(
        "Poi la installi tu, come la prima volta: l'app di adesso resta com'è finché la nuova non c'è.");
#endif
    struct Caso
    {
        const char* cosa;
        std::optional<QString> note;
        QString piattaforma; // the release's file is for it
        QString corpo;
    };
    // Each manifest holds one file, stored under c.piattaforma. In the second entry that isn't the
    // running system, so the size drops out with its brackets, and the missing notes take their
    // blank line with them.
    const Caso casi[] = {
        {"note e file di qui", QStringLiteral("Novità."), piattaformaCorrente(),
         QStringLiteral("Novità.\n\nScarico il file (5.0 MB)") + scarico + QStringLiteral("\n\n") + poi},
        {"senza note, file d'altri", std::nullopt, QStringLiteral("altro-sistema"),
         QStringLiteral("Scarico il file") + scarico + QStringLiteral("\n\n") + poi},
    };
    for (const Caso& c : casi) {
        Manifest m;
        m.versione = QStringLiteral("9.0.0");
        m.note = c.note;
        m.file[c.piattaforma] = FileRilascio{QStringLiteral("a.tar.gz"), QString(64, u'a'), 5'242'880};
        const TestiDialogo t = testiAggiornaOra(m);
        EXPECT_EQ(t.titolo, QStringLiteral("Aggiorno alla 9.0.0?")) << c.cosa;
        EXPECT_EQ(t.corpo, c.corpo) << c.cosa;
    }
    const TestiDialogo mano = testiDaFareAMano(QStringLiteral("impronta diversa"), std::nullopt);
    EXPECT_EQ(mano.titolo, QStringLiteral("Da fare a mano"));
    EXPECT_EQ(mano.corpo,
              QStringLiteral("impronta diversa\n\nApro la pagina di download: il file da prendere è "
                             "quello della versione nuova."));
}

// "Controlla" reads "Controllo…" and waits while its check runs; with no key, no button at all.
TEST(RigaAggiornamenti, ControllaDallaRiga)
{
    attendi([]() -> QCoro::Task<> {
        Banco banco;
        DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
        co_await banco.fonda(anna);
        co_await AccessoProve<AppStato>::impostaConfig(anna.app(), "chiave_rilasci", u8(QString(43, u'A')));
        RigaAggiornamenti riga(anna.app());
        // isVisible() is false while the window isn't shown: without this call the final wait for
        // the button to vanish would pass at once.
        riga.show();
        // A line break means that both the version and the status are there to read.
        co_await finche([&riga] { return testoDi(&riga, "aggiornamenti.sottotitolo").contains(u'\n'); },
                        "la riga");
        // This pointer is used to the end of the test, so a redraw must relabel, disable or hide
        // this same button, not replace it.
        auto* bottone = trova<QPushButton>(&riga, "aggiornamenti.bottone");
        EXPECT_EQ(bottone->text(), QStringLiteral("Controlla"));
        EXPECT_TRUE(testoDi(&riga, "aggiornamenti.sottotitolo")
                        .endsWith(QStringLiteral("Non ho ancora controllato.")));
        // There is no co_await between the click and the two checks after it: the row has to
        // change label and disable the button within the click itself.
        bottone->click();
        EXPECT_EQ(bottone->text(), QStringLiteral("Controllo…"));
        EXPECT_FALSE(bottone->isEnabled());
        co_await finche([bottone] { return bottone->isEnabled(); }, "il controllo finito");
        EXPECT_EQ(bottone->text(), QStringLiteral("Controlla"));
        EXPECT_TRUE(testoDi(&riga, "aggiornamenti.sottotitolo")
                        .endsWith(QStringLiteral("questa installazione non pubblica un manifest")));

        co_await AccessoProve<AppStato>::impostaConfig(anna.app(), "chiave_rilasci", "");
        anna.app().impostaErrore(QStringLiteral("ridisegna"));
        co_await finche([bottone] { return !bottone->isVisible(); }, "nessun bottone");
        // One break is two lines: the app error set above to cause a redraw doesn't show up as a
        // third.
        EXPECT_EQ(testoDi(&riga, "aggiornamenti.sottotitolo").count(u'\n'), 1);
    }());
}

} // namespace
