// The application state on its own: first start, settings, groups and the
// set-up flows, with the real archive, secure store and a real postino.

#include "banco.h"
#include "core/vault/errore_vault.h"
#include "supporto/accesso_app_stato.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// A bench and one device not started yet: each test calls avvia() itself, so it can change the
// environment first. `cartella` must stay declared before `io`, which takes its path from it;
// destruction runs the other way, so the device is gone before its folder and the relay.
class Impostazione : public ::testing::Test
{
public:
    Banco banco;
    QTemporaryDir cartella;
    DispositivoApp io{QStringLiteral("io"), cartella.filePath(QStringLiteral("io"))};

    // Reads a record straight from the device's archive folder, past the application, to show what
    // really reached the disk. A missing file gives null, which is how a test sees that a record
    // is gone.
    Json letto(const QString& chiave) const
    {
        QFile f(QDir(cartella.filePath(QStringLiteral("io"))).filePath(chiave + QStringLiteral(".json")));
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        return Json::parse(f.readAll().toStdString());
    }
};

TEST_F(Impostazione, PrimoAvvioEDueAvviiConLaStessaChiave)
{
    attendi([](Impostazione* t) -> QCoro::Task<> {
        co_await t->io.avvia();
        AppStato& app = t->io.app();
        EXPECT_EQ(app.fase(), Fase::configurazione);
        EXPECT_FALSE(app.errore().has_value()) << app.errore().value_or(QString()).toStdString();
        EXPECT_EQ(app.gruppi().size(), 1u);
        const Json config = t->letto(QStringLiteral("config"));
        // A first start writes the device's id and nothing else: settings still at their defaults
        // are not in the file.
        EXPECT_EQ(config.size(), 1u) << config.dump();
        EXPECT_EQ(testoDi(config["device_id"]).size(), 36);
        const QString pub = app.attivo()->io.pub();
        EXPECT_EQ(testoDi(t->letto(QStringLiteral("dispositivo_pub"))["pub"]), pub);
        EXPECT_FALSE(QFile::exists(QDir(t->cartella.filePath(QStringLiteral("io")))
                                       .filePath(QStringLiteral("dispositivo_seme.json"))))
            << "the seed lives in the secure store only";

        // The archive holds the public key but not the seed, so the same key after a restart shows
        // that the seed came back from the secure store.
        co_await t->io.riavvia();
        EXPECT_EQ(t->io.app().attivo()->io.pub(), pub);
        EXPECT_EQ(testoDi(t->letto(QStringLiteral("config"))["device_id"]), testoDi(config["device_id"]));
    }(this));
}

TEST_F(Impostazione, GruppiAggiuntiScelteEAnnullati)
{
    attendi([](Impostazione* t) -> QCoro::Task<> {
        co_await t->io.avvia();
        AppStato& app = t->io.app();
        co_await app.aggiungiGruppo();
        co_await app.aggiungiGruppo();
        // One group exists from the first start and two are added: three in all, with the newest
        // active at index 2. The configuration lists just the two added ones.
        EXPECT_EQ(app.gruppi().size(), 3u);
        EXPECT_EQ(app.indiceAttivo(), 2);
        const QString id = app.attivo()->id;
        static const QRegularExpression forma(QStringLiteral("^[a-z0-9]{8}$"));
        EXPECT_TRUE(forma.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(t->letto(QStringLiteral("config"))["gruppi"].size(), 2u);

        // Drops the active group, the third, with its record; the second stays and the first
        // becomes active.
        co_await app.annullaNuovoGruppo();
        EXPECT_EQ(app.gruppi().size(), 2u);
        EXPECT_EQ(app.indiceAttivo(), 0);
        EXPECT_TRUE(t->letto(QStringLiteral("g.") + id + QStringLiteral(".config")).is_null());
        // The first group is active now, so this call has nothing it may drop.
        co_await app.annullaNuovoGruppo();
        EXPECT_EQ(app.gruppi().size(), 2u) << "the first group is never dropped";

        // Two groups are left, so the valid indices are 0 and 1: 9 becomes 1 and -3 becomes 0.
        co_await app.scegliGruppo(9);
        EXPECT_EQ(app.indiceAttivo(), 1) << "clamped to the last";
        co_await app.scegliGruppo(-3);
        EXPECT_EQ(app.indiceAttivo(), 0);
    }(this));
}

TEST_F(Impostazione, ImpostazioniEConferme)
{
    attendi([](Impostazione* t) -> QCoro::Task<> {
        co_await t->io.avvia();
        AppStato& app = t->io.app();
        // An empty answer means that verification is unavailable; false, used further down, means
        // that the person refused.
        t->io.verifica.esito.reset(); // no verification on this machine
        co_await app.impostaImprontaApprovazioni(true);
        EXPECT_FALSE(app.improntaApprovazioni());
        EXPECT_EQ(app.errore(),
                  QStringLiteral(
                      "impronta non disponibile o non riuscita su questo dispositivo: opzione non attivata"));
        // Cleared so that the check below sees just the questions of the next call.
        t->io.verifica.domande.clear();
        co_await app.impostaImprontaApprovazioni(false);
        EXPECT_TRUE(t->io.verifica.domande.isEmpty()) << "turning it off never asks";

        // An unavailable facility never lets an optional confirmation through: with
        // nobody to ask it explicitly (no screens here), it is refused; so is a refusal.
        EXPECT_FALSE(co_await AccessoProve<AppStato>::confermaUtente(app, QStringLiteral("ok?")));
        t->io.verifica.esito = false;
        EXPECT_FALSE(co_await AccessoProve<AppStato>::confermaUtente(app, QStringLiteral("ok?")));
        // The verification would still answer false here, so a true result shows that it was not
        // consulted.
        co_await app.impostaConfermaSempre(false);
        EXPECT_TRUE(co_await AccessoProve<AppStato>::confermaUtente(app, QStringLiteral("ok?")))
            << "without conferma_sempre nobody asks";
        EXPECT_EQ(t->letto(QStringLiteral("config"))["conferma_sempre"], false);

        AppStato::Operazione nulla = [](Motore&) -> QCoro::Task<> { co_return; };
        co_await app.esegui(std::move(nulla));
        EXPECT_TRUE(app.errore().has_value()) << "no engine: a status text, never a throw";
    }(this));
}

TEST_F(Impostazione, IngressoSenzaConfermaEAnnullato)
{
    attendi([](Impostazione* t) -> QCoro::Task<> {
        co_await t->io.avvia();
        AppStato& app = t->io.app();
        // With no relay set, joining ends at once with a status text and the phase does not move.
        co_await app.unisciti();
        EXPECT_EQ(app.errore(), QStringLiteral("ingresso nel gruppo: prima l'indirizzo del postino"));
        EXPECT_EQ(app.fase(), Fase::configurazione);

        DispositivoApp anna(QStringLiteral("anna"), t->cartella.filePath(QStringLiteral("anna")));
        co_await t->banco.fonda(anna); // joining needs a group on the relay
        const InfoGruppo info = co_await app.leggiGruppo(t->banco.postino.indirizzo());
        co_await app.impostaPostino(info);
        EXPECT_EQ(app.postino(), t->banco.postino.indirizzo());
        EXPECT_EQ(app.nomeGruppo(), QStringLiteral("Bottega"));
        // The number of checks before a join gives up: three bring the timeout quickly, though its
        // text still speaks of 10 minutes.
        app.controlliIngresso = 3;
        // Spaces and capitals are there on purpose: the address is kept trimmed and in lower case,
        // and the part before the @ goes into the device's name.
        co_await app.unisciti(QStringLiteral(" Mario@Esempio.it "));
        EXPECT_EQ(app.errore(), QStringLiteral("nessuna conferma in 10 minuti: riprova"));
        EXPECT_EQ(app.fase(), Fase::configurazione);
        EXPECT_EQ(app.collega(), QStringLiteral("mario@esempio.it"));
        EXPECT_TRUE(app.nome().startsWith(QStringLiteral("PC di mario ("))) << app.nome().toStdString();

        // Enough checks that the join is still waiting when it is cancelled.
        app.controlliIngresso = 200;
        AppStato* a = &app;
        // A QCoro task starts running when called; holding it without co_await lets the test act
        // while the join waits.
        QCoro::Task<> ingresso = a->unisciti();
        co_await finche([a] { return a->fase() == Fase::ingresso; }, "in attesa d'ingresso");
        EXPECT_TRUE(a->codiceIngresso().has_value());
        // Cancelling takes effect at once, before the waiting flow has noticed.
        a->annullaIngresso();
        EXPECT_EQ(a->fase(), Fase::configurazione);
        // Awaited before the test ends, or the flow would still be running while its device is
        // destroyed.
        co_await ingresso; // the joining flow ends at its next check
        EXPECT_EQ(a->fase(), Fase::configurazione);
        EXPECT_FALSE(a->errore().has_value()) << "cancelling leaves no message";
    }(this));
}

// No secure store at start: no group opens, and every set-up operation says
// so in the status text instead of reaching for a group that is not there.
TEST_F(Impostazione, SenzaPortachiaviNessunaOperazioneCade)
{
    attendi([](Impostazione* t) -> QCoro::Task<> {
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // Both must go: without an address, D-Bus falls back to the bus socket under
        // XDG_RUNTIME_DIR and would still reach the secure store.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("XDG_RUNTIME_DIR");
        co_await t->io.avvia();
        // The environment belongs to the whole process, so it is put back as soon as the start is
        // over: later tests need the bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        if (!runtime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtime);
        AppStato* a = &t->io.app();
        EXPECT_TRUE(a->errore().has_value());
        EXPECT_EQ(a->attivo(), nullptr);

        const QString nessuno = QStringLiteral("nessun gruppo aperto");
        co_await a->impostaNome(QStringLiteral("PC"));
        EXPECT_TRUE(a->errore().value_or(QString()).startsWith(nessuno));
        // Cleared between calls, so that each check sees the message of its own operation and not
        // the one before.
        a->cancellaErrore();
        co_await a->unisciti();
        EXPECT_TRUE(a->errore().value_or(QString()).startsWith(nessuno));
        a->cancellaErrore();
        co_await a->creaGruppo(QStringLiteral("anna@esempio.it"), QStringLiteral("Bottega"), QString());
        EXPECT_TRUE(a->errore().value_or(QString()).startsWith(nessuno));
        a->cancellaErrore();
        co_await a->impostaPostino(InfoGruppo{});
        EXPECT_TRUE(a->errore().value_or(QString()).startsWith(nessuno));
        // These two have no message to check: with no group open they just have to return.
        a->annullaIngresso();
        co_await a->bloccaVault();
    }(this));
}

// A flow outlives neither its attempt nor its group.
TEST_F(Impostazione, UnIngressoAnnullatoNonTornaEUnGruppoTolto)
{
    attendi([](Impostazione* t) -> QCoro::Task<> {
        co_await t->io.avvia();
        AppStato* a = &t->io.app();
        DispositivoApp anna(QStringLiteral("anna"), t->cartella.filePath(QStringLiteral("anna")));
        co_await t->banco.fonda(anna);
        const InfoGruppo info = co_await a->leggiGruppo(t->banco.postino.indirizzo());
        co_await a->impostaPostino(info);
        // Long enough to cancel and join again while the first attempt is still in its wait.
        a->intervalloIngresso = std::chrono::milliseconds(300);

        // Cancelled and joined again within one interval: the first loop ends at
        // its next check instead of polling on in the second attempt.
        QCoro::Task<> primo = a->unisciti();
        co_await finche([a] { return a->fase() == Fase::ingresso; }, "primo ingresso");
        a->annullaIngresso();
        QCoro::Task<> secondo = a->unisciti();
        co_await finche([a] { return a->fase() == Fase::ingresso; }, "secondo ingresso");
        // The first flow ends while the second is joining, and must not put the phase back on its
        // way out.
        co_await primo;
        EXPECT_EQ(a->fase(), Fase::ingresso) << "the second attempt goes on";
        EXPECT_FALSE(a->errore().has_value());
        a->annullaIngresso();
        co_await secondo;

        // A group added, joining, then dropped while its join waits.
        co_await a->aggiungiGruppo();
        // The group list owns this object: annullaNuovoGruppo() below frees it, and the pointer
        // must not be used after that.
        GruppoApp* nuovo = a->attivo();
        co_await a->impostaPostino(info, nuovo);
        // The group is named explicitly, so the flow is tied to it and not to whichever group is
        // active later.
        QCoro::Task<> ingresso = a->unisciti(std::nullopt, nuovo);
        co_await finche([nuovo] { return nuovo->fase == Fase::ingresso; }, "ingresso del gruppo aggiunto");
        const std::size_t prima = a->gruppi().size();
        co_await a->annullaNuovoGruppo();
        EXPECT_EQ(a->gruppi().size(), prima - 1);
        co_await ingresso; // touches nothing of the freed group (the asan preset would say)
        EXPECT_FALSE(a->errore().has_value());
    }(this));
}

// The active group changes while an unlock waits on the vault server: the
// unlock stays with the group it started on, and the other group's vault
// server is never asked.
TEST_F(Impostazione, UnoSbloccoRestaAlSuoGruppo)
{
    attendi([](Impostazione* t) -> QCoro::Task<> {
        // A second server over the same accounts: a login sent there by mistake would even succeed.
        ServerVault altro(*t->banco.archivioVault, OpzioniVault{});
        // Port 0 lets the system pick a free one; the address is built from the port returned.
        const quint16 porta = altro.listen(QHostAddress::LocalHost, 0);
        const QString indirizzoAltro = QStringLiteral("http://127.0.0.1:%1").arg(porta);
        const QString email = QStringLiteral("anna@esempio.it");
        co_await t->io.avvia();
        AppStato& app = t->io.app();
        co_await app.aggiungiGruppo();
        GruppoApp* secondo = app.attivo();
        // A wrong password on purpose: the group must stay locked but remember this server's
        // address, whether or not the attempt throws.
        try {
            co_await app.sbloccaVault(email, QStringLiteral("sbagliata"), std::nullopt, 0, indirizzoAltro);
        } catch (const ErroreVault&) {
        }
        EXPECT_EQ(secondo->impostazione("vault"), indirizzoAltro);

        QStringList versoAltro;
        // Connected after the failed login, whose own requests would otherwise be in the list that
        // must end up empty.
        QObject::connect(&altro, &ServerVault::servita,
                         [&versoAltro](const QString& metodo, const QString& percorso, int) {
                             versoAltro.append(metodo + u' ' + percorso);
                         });
        GruppoApp* primo = app.gruppi().front().get();
        // The unlock must start on the first group; adding the second had made that one active.
        app.rendiAttivo(primo);
        // The first request the unlock sends makes the other group active.
        QObject::connect(t->banco.vault.get(), &ServerVault::servita, [&app, secondo] {
            if (app.attivo() != secondo)
                app.rendiAttivo(secondo);
        });
        // The switch happens inside this call, between its first request and its end, so whatever
        // it does afterwards must go by the group it began with.
        co_await app.sbloccaVault(email, QStringLiteral("pw-anna"), std::nullopt, 0, t->banco.indirizzoVault);

        // The switch did take place and holds, yet the unlocked vault and the saved address belong
        // to the first group.
        EXPECT_EQ(app.attivo(), secondo);
        EXPECT_TRUE(primo->vault->sbloccato());
        EXPECT_FALSE(secondo->vault->sbloccato());
        EXPECT_EQ(primo->impostazione("email"), email);
        EXPECT_EQ(versoAltro, QStringList()) << "the other group's vault server was asked";
    }(this));
}

} // namespace
