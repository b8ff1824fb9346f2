// The vault unlock dialog against vault-prova: texts by role and server, a
// wrong password, the e-mailed code (vault-prova's mailbox folder), a wrong
// and a right code, and a dialog that stays with its group.

#include "e2e/banco.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "supporto/widget_di_prova.h"
#include "ui/sblocco/dialogo_sblocco.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Drives the unlock dialog as a user would, typing into fields found by object name and pressing
// Enter or the button, against a test vault. Each test founds anna's group, locks its vault, opens
// the dialog with mostraSblocco and then waits with finche for it to finish or close. The outcome
// is read from the group's vaultSbloccato(), which the initial lock makes meaningful. Here
// findChild gives null when a field doesn't exist, and the tests use that to tell whether the
// server is asked for.
QLineEdit* campo(QWidget* d, const char* nome)
{
    return d->findChild<QLineEdit*>(QString::fromLatin1(nome));
}

// Members are public because the test bodies reach them through a Sblocco* parameter; C++ refuses
// protected access through a base pointer from the derived test class.
class Sblocco : public ::testing::Test
{
public:
    // Order matters: anna's folder lies inside the bench's, so banco is built first. Destruction
    // runs backwards, and finestra goes with its child widgets while anna's app still exists.
    Banco banco;
    DispositivoApp anna{QStringLiteral("anna"), banco.cartella.filePath(QStringLiteral("anna"))};
    QWidget finestra;

    // The code is read from a file named after the address. A file that can't be opened gives an
    // empty string, which the caller takes as no code sent.
    QString codiceArrivato(const QString& email) const
    {
        QFile f(
            QDir(banco.cartella.filePath(QStringLiteral("codici"))).filePath(email + QStringLiteral(".txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    }
};

TEST_F(Sblocco, PasswordSbagliataPoiGiusta)
{
    // The fixture is passed as a parameter, which is copied into the coroutine's frame; a captured
    // this would live in the lambda object and be lost with it.
    attendi([](Sblocco* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->anna.app().bloccaVault();
        t->finestra.show();
        // A QPointer turns null if the dialog is deleted, so the waits for closing accept either a
        // null pointer or a hidden dialog.
        QPointer<DialogoSblocco> d = mostraSblocco(&t->finestra, t->anna.app(), *t->anna.app().attivo());
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Sblocca il vault del gruppo"));
        // The whole origin, scheme and port included.
        const QUrl vault(t->anna.app().attivo()->impostazione("vault").value_or(QString()));
        EXPECT_EQ(testoDi(d, "sblocco.testo"),
                  QStringLiteral("L'account del vault (http://127.0.0.1:") + QString::number(vault.port()) +
                      QStringLiteral(") da cui questo dispositivo consegna le chiavi. La "
                                     "master password non viene salvata."));
        EXPECT_EQ(campo(d, "sblocco.server"), nullptr) << "the group has its server";
        EXPECT_EQ(campo(d, "sblocco.email")->text(), QStringLiteral("anna@esempio.it"));
        EXPECT_FALSE(visibile(d, "sblocco.codice"));

        campo(d, "sblocco.password")->setText(QStringLiteral("sbagliata"));
        QTest::keyClick(campo(d, "sblocco.password"), Qt::Key_Return);
        // Checked with no wait after Enter: the dialog must be busy by the time the key press
        // returns, or the later wait for "not busy" could end before the answer.
        EXPECT_TRUE(d->occupato());
        EXPECT_TRUE(visibile(d, "sblocco.lavoro")) << "progress while the key is derived";
        QTest::keyClick(campo(d, "sblocco.password"), Qt::Key_Return); // a second Enter starts nothing
        co_await finche([&d] { return d && !d->occupato(); }, "la risposta");
        EXPECT_FALSE(testoDi(d, "sblocco.errore").isEmpty());
        EXPECT_TRUE(d->isVisible()) << "no failure closes the dialog";
        EXPECT_FALSE(t->anna.app().attivo()->vaultSbloccato());

        // Closing may destroy the field along with the dialog, so a field that is gone counts as
        // well as an empty one.
        QPointer<QLineEdit> password = campo(d, "sblocco.password");
        password->setText(QStringLiteral("pw-anna"));
        d->findChild<QPushButton*>(QStringLiteral("sblocco.sblocca"))->click();
        co_await finche([&d] { return !d || !d->isVisible(); }, "il dialogo si chiude");
        EXPECT_TRUE(!password || password->text().isEmpty()) << "the password left its field";
        EXPECT_TRUE(t->anna.app().attivo()->vaultSbloccato());
    }(this));
}

TEST_F(Sblocco, CodicePerMail)
{
    attendi([](Sblocco* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->anna.app().bloccaVault();
        t->finestra.show();
        QPointer<DialogoSblocco> d = mostraSblocco(&t->finestra, t->anna.app(), *t->anna.app().attivo());
        // The dialog opens with anna's address; dora's account is used instead because its
        // password leads to a second phase, where anna's unlocks directly.
        campo(d, "sblocco.email")->setText(QStringLiteral("dora@esempio.it"));
        campo(d, "sblocco.password")->setText(QStringLiteral("pw-dora"));
        d->findChild<QPushButton*>(QStringLiteral("sblocco.sblocca"))->click();
        co_await finche([&d] { return d->secondoFattore() && !d->occupato(); }, "la seconda fase");
        EXPECT_EQ(d->provider(), 1);
        EXPECT_EQ(testoDi(d, "sblocco.codice.etichetta"), QStringLiteral("Codice arrivato per mail"));
        EXPECT_TRUE(testoDi(d, "sblocco.codice.riga").startsWith(QStringLiteral("Chiesto alle ")))
            << testoDi(d, "sblocco.codice.riga").toStdString();
        EXPECT_TRUE(visibile(d, "sblocco.nuovo-codice"));
        EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("sblocco.sblocca"))->text(),
                  QStringLiteral("Conferma"));
        // The code must already be there when the second phase is ready, with no press on the
        // button for a new one.
        const QString codice = t->codiceArrivato(QStringLiteral("dora@esempio.it"));
        // The ASSERT macros leave with a plain return, which a coroutine doesn't allow, hence the
        // recorded failure and co_return.
        if (codice.isEmpty()) {
            ADD_FAILURE() << "no code requested at once";
            co_return;
        }

        // Picks a code that is sure to be wrong: 000000, unless that is the real one, in which
        // case 111111.
        campo(d, "sblocco.codice")
            ->setText(codice == QStringLiteral("000000") ? QStringLiteral("111111")
                                                         : QStringLiteral("000000"));
        QTest::keyClick(campo(d, "sblocco.codice"), Qt::Key_Return);
        co_await finche([&d] { return !d->occupato(); }, "il codice sbagliato");
        EXPECT_FALSE(testoDi(d, "sblocco.errore").isEmpty());
        EXPECT_TRUE(campo(d, "sblocco.codice")->text().isEmpty()) << "a refused code leaves its field";
        EXPECT_EQ(campo(d, "sblocco.password")->text(), QStringLiteral("pw-dora")) << "the password stays";

        // Only the code is typed again; the password kept in its field serves for this second
        // attempt.
        campo(d, "sblocco.codice")->setText(codice);
        QTest::keyClick(campo(d, "sblocco.codice"), Qt::Key_Return);
        co_await finche([&d] { return !d || !d->isVisible(); }, "il dialogo si chiude");
        EXPECT_TRUE(t->anna.app().attivo()->vaultSbloccato());
    }(this));
}

// A dialog opened for one group: another group made active meanwhile gets
// nothing, and the dialog of a group that goes away closes.
TEST_F(Sblocco, LegatoAlSuoGruppo)
{
    attendi([](Sblocco* t) -> QCoro::Task<> {
        co_await t->banco.fonda(t->anna);
        co_await t->anna.app().bloccaVault();
        // Kept before a new group is added, since attivo() returns the new one from then on.
        GruppoApp* primo = t->anna.app().attivo();
        co_await t->anna.app().aggiungiGruppo();
        GruppoApp* nuovo = t->anna.app().attivo();
        t->finestra.show();

        QPointer<DialogoSblocco> suo = mostraSblocco(&t->finestra, t->anna.app(), *nuovo);
        EXPECT_NE(campo(suo, "sblocco.server"), nullptr) << "no server yet: the field is there";
        // The server's address is the part of the text in brackets, so no bracket means no
        // address.
        EXPECT_FALSE(testoDi(suo, "sblocco.testo").contains(u'(')) << "and no host is named";
        // This discards the group behind nuovo, so that pointer isn't used again below.
        co_await t->anna.app().annullaNuovoGruppo();
        co_await finche([&suo] { return !suo || !suo->isVisible(); }, "chiuso col suo gruppo");

        QPointer<DialogoSblocco> d = mostraSblocco(&t->finestra, t->anna.app(), *primo);
        // Added while the dialog for primo is open, so that the active group and the dialog's
        // group differ when the password is sent.
        co_await t->anna.app().aggiungiGruppo();
        GruppoApp* altro = t->anna.app().attivo();
        campo(d, "sblocco.password")->setText(QStringLiteral("pw-anna"));
        d->findChild<QPushButton*>(QStringLiteral("sblocco.sblocca"))->click();
        co_await finche([&d] { return !d || !d->isVisible(); }, "il dialogo si chiude");
        EXPECT_TRUE(primo->vaultSbloccato());
        EXPECT_FALSE(altro->vaultSbloccato());
        // Unlocking primo must not make it the active group again.
        EXPECT_EQ(t->anna.app().attivo(), altro);
    }(this));
}

} // namespace
