// Stores, amends and proposals end to end: tessel seals the values for the
// approving devices, the engine saves or changes the item in vault-prova.

#include "core/stato/modi.h"
#include "gruppo_completo.h"
#include "supporto/accesso_motore.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// The answer two round-trip tests pass to decidi() when a value is asked for: the one-time mode,
// with the optional second member left empty.
const Scelta una{QString(modo::unaVolta), std::nullopt};

// The store the relay holds for the devices, as the message it pushes: read
// from its own database, so a test can push it again.
std::optional<std::pair<QString, Json>> storeDelPostino(const PostinoDiProva& postino)
{
    // Qt keeps connections in a process-wide registry by name. A name of its own leaves the
    // default connection alone, and since the name is fixed, each call has to remove it before the
    // next one adds it again.
    const QString connessione = QStringLiteral("postino-letto");
    std::optional<std::pair<QString, Json>> trovato;
    {
        // The inner block makes db and q go out of scope before removeDatabase() runs: Qt warns
        // that a connection is still in use, and breaks its queries, if a handle to it is alive at
        // that point. The result is declared outside so that it survives the block.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connessione);
        db.setDatabaseName(QDir(postino.cartella()).filePath(QStringLiteral("postino.sqlite")));
        // Connection options count only if they are set before open(). Read-only, a missing file
        // makes the open fail instead of creating an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(db);
        // A failed open, a failed query and an empty table all end as nullopt. One row is read and
        // the query sets no order, so a caller that needs a given store must have just that one
        // pending.
        if (db.open() &&
            q.exec(QStringLiteral("SELECT id, busta, scade FROM pendenti WHERE tipo = 'store'")) &&
            q.next()) {
            // The message is rebuilt from its columns: the type, the envelope parsed back from
            // text, and the expiry. The row's id is not part of it, so it is returned beside it
            // for the caller to look up.
            Json messaggio{{"tipo", "store"}};
            messaggio["busta"] = Json::parse(q.value(1).toString().toStdString());
            messaggio["scade"] = q.value(2).toLongLong();
            trovato.emplace(q.value(0).toString(), std::move(messaggio));
        }
    }
    QSqlDatabase::removeDatabase(connessione);
    return trovato;
}

// Fixture for the write tests. Each test starts a tessel process, takes the event it causes on a
// device, decides there, and then reads the exit code and output of the process. The helpers build
// the command line and look at the resulting vault.
class Scritture : public GruppoCompleto
{
public:
    // A file holding one secret value, as an agent would pass it.
    QString segreto(const QString& nome, const QByteArray& valore) { return banco.file(nome, valore); }

    // Builds the command line of a store, with a fixed reason. The values to save (--campo or
    // --password) go in altro, appended last; the session is a parameter because store permissions
    // depend on it.
    QStringList salva(const QString& voce, const QString& raccolta, const QString& sessione,
                      const QStringList& altro = {})
    {
        return QStringList{QStringLiteral("salva"),      voce,
                           QStringLiteral("--raccolta"), raccolta,
                           QStringLiteral("--motivo"),   QStringLiteral("le prove"),
                           QStringLiteral("--sessione"), sessione} +
               altro;
    }

    // Finds an item by exact name, or gives nullptr. The device needs an active, unlocked account,
    // since attivo() and its vault are dereferenced unchecked. The result points into the vault's
    // list, so a test that needs the old item after a write copies it first.
    const Voce* nelVault(DispositivoApp& d, const QString& nome)
    {
        for (const Voce& v : d.app().attivo()->vault->voci())
            if (v.nome == nome)
                return &v;
        return nullptr;
    }
};

TEST_F(Scritture, UnoStoreSalvatoSiTrovaPoiConChiedi)
{
    // The fixture comes in as a parameter, not as a capture: a coroutine copies its parameters
    // into its own frame, while captures stay in the lambda object and are lost if that goes away
    // before the coroutine resumes. The other tests do the same.
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QString file = t->segreto(QStringLiteral("token"), "tok-123\n");
        // The process is started here and left running. Its end is awaited after the decision,
        // because its exit code and output depend on what the device answers.
        auto p = t->banco.tessel(t->salva(QStringLiteral("sito/api-token"), QStringLiteral("Progetto sito"),
                                          QStringLiteral("s1"),
                                          {QStringLiteral("--campo"), QStringLiteral("token=") + file,
                                           QStringLiteral("--limite"), QStringLiteral("una-volta")}));
        const auto s = co_await t->anna.prossimo<EvStore>();
        EXPECT_FALSE(s->store.errore.has_value()) << s->store.errore.value_or(QString()).toStdString();
        EXPECT_EQ(s->store.raccolta, QStringLiteral("Progetto sito"));
        const QString id = s->store.id;
        EXPECT_TRUE(co_await t->anna.app().decidiStore(id, true));
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_TRUE(u.out.startsWith(QStringLiteral("salvata «sito/api-token» in «Progetto sito»")))
            << u.out.toStdString();
        EXPECT_TRUE(t->nelVault(t->anna, QStringLiteral("sito/api-token")))
            << "the refresh brings it in at once";
        // The limit is looked for on the other device, which learns it through the ledger some
        // time after the store is done, hence a wait and not a direct check. The wait accepts any
        // limit; the comparison after it checks which one.
        co_await finche(
            [t] { return t->anna2.motore().stato().limiteDi(QStringLiteral("sito/api-token")).has_value(); },
            "il limite della voce nel registro");
        EXPECT_EQ(t->anna2.motore().stato().limiteDi(QStringLiteral("sito/api-token")),
                  QStringLiteral("una-volta"))
            << "an owner's device publishes the limit the store asked for";

        p = t->banco.tessel(
            Banco::chiedi(QStringLiteral("sito/api-token"), QStringLiteral("s1"), QStringLiteral("token")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, una));
        u = co_await Banco::fine(p.get());
        // The file held the value with a line feed, and exactly one line feed comes back: a second
        // one would mean that it had been stored with the value and another added on printing.
        EXPECT_EQ(u.out, QStringLiteral("tok-123\n")) << u.err.toStdString();
    }(this));
}

// A keystore's bytes are not text: refused as they are, kept exactly in Base64.
TEST_F(Scritture, UnFileBinarioTornaUgualeByteAByte)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        QByteArray binario;
        // Each byte value from 0 to 255 once, so NUL is in it, and 0x80 right after 0x7F is not
        // valid UTF-8. With the line feed added below, the value is 257 bytes long.
        for (int i = 0; i < 256; ++i)
            binario.append(static_cast<char>(i));
        binario.append('\n'); // a trailing line feed is part of a binary value
        const QString file = t->segreto(QStringLiteral("chiave.der"), binario);
        QStringList campo{QStringLiteral("--campo"), QStringLiteral("der=") + file};

        auto p = t->banco.tessel(t->salva(QStringLiteral("sito/chiave-der"), QStringLiteral("Progetto sito"),
                                          QStringLiteral("b1"), campo));
        // Nobody decides anything on a device here: the command ends by itself with code 1, and
        // its error names the option to use.
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 1);
        EXPECT_TRUE(u.err.contains(QStringLiteral("--base64"))) << u.err.toStdString();

        // The same arguments with one more option: the second attempt differs from the refused one
        // in nothing else.
        campo.append(QStringLiteral("--base64"));
        p = t->banco.tessel(t->salva(QStringLiteral("sito/chiave-der"), QStringLiteral("Progetto sito"),
                                     QStringLiteral("b1"), campo));
        const auto s = co_await t->anna.prossimo<EvStore>();
        EXPECT_TRUE(co_await t->anna.app().decidiStore(s->store.id, true));
        u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();

        p = t->banco.tessel(
            Banco::chiedi(QStringLiteral("sito/chiave-der"), QStringLiteral("b1"), QStringLiteral("der")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, una));
        u = co_await Banco::fine(p.get());
        // The output is Base64 text, so trimming removes just the line end around it. The value's
        // own final line feed is inside the encoding and has to survive, or the comparison with
        // the 257 bytes fails.
        EXPECT_EQ(QByteArray::fromBase64(u.out.trimmed().toLatin1()), binario) << u.err.toStdString();
    }(this));
}

// The keys section writes the vault directly: whatever happens, the copy in
// memory is read again, and a failure reaches the screen.
TEST_F(Scritture, UnaScritturaNelVaultRileggeSempre)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        // Makes a write for a given collection, so that the good and the failing case differ in
        // the collection name alone. The inner coroutine reads raccolta from its capture, so the
        // function object must live until the write has ended.
        const auto scrittura = [](QString raccolta) -> AppStato::ScritturaVault {
            return [raccolta](Vault& v) -> QCoro::Task<> {
                const QString nome = QStringLiteral("sito/dalle-chiavi");
                const std::optional<QString> password = QStringLiteral("pw");
                const std::optional<QString> nessuno;
                co_await v.creaVoce(raccolta, nome, false, nessuno, password, nessuno, nessuno);
            };
        };
        AppStato::ScritturaVault buona = scrittura(QStringLiteral("Progetto sito"));
        co_await t->anna.app().scriviNelVault(std::move(buona));
        // Checked with no wait in between: once scriviNelVault() has returned, the copy in memory
        // must already hold the new item.
        EXPECT_TRUE(t->nelVault(t->anna, QStringLiteral("sito/dalle-chiavi")))
            << "read again after the write";

        AppStato::ScritturaVault sbagliata = scrittura(QStringLiteral("Raccolta che non c'è"));
        bool fallita = false;
        try {
            co_await t->anna.app().scriviNelVault(std::move(sbagliata));
        } catch (const std::exception&) {
            fallita = true;
        }
        EXPECT_TRUE(fallita) << "the failure is the caller's to show";
        // A write that fails must not cost the user the session: the vault is still unlocked after
        // the exception.
        EXPECT_TRUE(t->anna.app().vaultSbloccato());
    }(this));
}

TEST_F(Scritture, InboxPerIlTitolareRifiutoPerIlCollegaESolaLettura)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        co_await t->banco.sblocca(t->carlo, QStringLiteral("carlo@esempio.it"));
        const QString file = t->segreto(QStringLiteral("pw"), "nuova");
        auto p = t->banco.tessel(t->salva(QStringLiteral("sito/nuovo"), QStringLiteral("Progetto nuovo"),
                                          QStringLiteral("s1"), {QStringLiteral("--password"), file}));
        // The same store reaches both people with different outcomes: Carlo's device reports that
        // the collection is missing from his vault, while Anna's, further down, turns the
        // destination into Inbox.
        const auto suCarlo = co_await t->carlo.prossimo<EvStore>();
        EXPECT_EQ(suCarlo->store.errore,
                  QStringLiteral("raccolta «Progetto nuovo» non trovata nel vault di questo dispositivo"));
        // The false result means that the approval did not go through. It must also leave the
        // store open, since Anna still approves it below.
        EXPECT_FALSE(co_await t->carlo.app().decidiStore(suCarlo->store.id, true))
            << "a colleague can only refuse";
        const auto s = co_await t->anna.prossimo<EvStore>();
        EXPECT_EQ(s->store.raccolta, QStringLiteral("Inbox"));
        EXPECT_TRUE(co_await t->anna.app().decidiStore(s->store.id, true));
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_TRUE(u.out.contains(QStringLiteral("in «Inbox»"))) << u.out.toStdString();
        EXPECT_TRUE(u.out.contains(QStringLiteral("non c'è ancora nel vault: la voce va in Inbox")))
            << u.out.toStdString();

        // A collection this account only reads: refusing answers with the reason.
        t->anna.dimentica();
        p = t->banco.tessel(t->salva(QStringLiteral("sito/archiviata"), QStringLiteral("Archivio"),
                                     QStringLiteral("s1"), {QStringLiteral("--password"), file}));
        const auto letta = co_await t->anna.prossimo<EvStore>();
        EXPECT_TRUE(letta->store.errore.value_or(QString()).startsWith(
            QStringLiteral("questo account ha solo la lettura")));
        // Refusing a store that carries an error gives the command code 1 and the reason. A plain
        // refusal of a store that could have been saved gives 2, as in the permission test.
        EXPECT_TRUE(co_await t->anna.app().decidiStore(letta->store.id, false));
        u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 1);
        EXPECT_TRUE(u.err.contains(QStringLiteral("solo la lettura sulla raccolta «Archivio»")))
            << u.err.toStdString();
    }(this));
}

// The relay pushes a store again while this device is still taking it in
// (its vault syncs to look for the collection): one card, one answer.
TEST_F(Scritture, UnoStoreRispintoDuranteLaPresaNonFaUnaSecondaScheda)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QString file = t->segreto(QStringLiteral("pw"), "nuova");
        Motore& motore = t->anna.motore();
        // The slot below is not a coroutine and cannot await the repeated delivery, so it leaves
        // the task here for the test to await later.
        std::vector<QCoro::Task<>> spinte;
        // A served vault sync is used as the sign that the intake is under way. The store is then
        // read from the relay's database and handed to the engine again, provided the engine still
        // counts its id among those arriving.
        QObject::connect(t->banco.vault.get(), &ServerVault::servita,
                         [t, &motore, &spinte](const QString&, const QString& percorso, int) {
                             // One repeat is enough: once a task has been kept, later syncs are
                             // ignored, as are requests for other paths.
                             if (!spinte.empty() || percorso != QLatin1String("/api/sync"))
                                 return;
                             const auto store = storeDelPostino(t->banco.postino);
                             if (store && AccessoProve<Motore>::inArrivo(motore, store->first))
                                 spinte.push_back(AccessoProve<Motore>::messaggio(motore, store->second));
                         });
        auto p = t->banco.tessel(t->salva(QStringLiteral("sito/nuovo"), QStringLiteral("Progetto nuovo"),
                                          QStringLiteral("s1"), {QStringLiteral("--password"), file}));
        const auto s = co_await t->anna.prossimo<EvStore>();
        // Without this check the test could pass for nothing: if the sync never fell inside the
        // intake, there would be no repeat and of course no second card.
        EXPECT_EQ(spinte.size(), 1u) << "pushed again during the intake";
        // The repeat has to be finished before the queue is counted, or a second card could still
        // turn up after the check.
        for (QCoro::Task<>& spinta : spinte)
            co_await spinta;
        EXPECT_EQ(t->anna.inCoda<EvStore>(), 0) << "a second card for the same store";
        EXPECT_TRUE(co_await t->anna.app().decidiStore(s->store.id, true));
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(t->anna.inCoda<EvStore>(), 0);
    }(this));
}

TEST_F(Scritture, UnPermessoDiStoreSalvaDaSoloSoloPerLaSuaSessione)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QString file = t->segreto(QStringLiteral("pw"), "pw-1");
        auto p = t->banco.tessel(t->salva(QStringLiteral("sito/uno"), QStringLiteral("Progetto sito"),
                                          QStringLiteral("migra"), {QStringLiteral("--password"), file}));
        const auto s = co_await t->anna.prossimo<EvStore>();
        EXPECT_TRUE(co_await t->anna.app().decidiStore(s->store.id, true, 30));
        EXPECT_EQ((co_await Banco::fine(p.get())).codice, 0);
        // The size is checked before begin() is dereferenced, which on an empty map is undefined.
        // ASSERT_* cannot be used here because it expands to a plain return, which a coroutine
        // does not allow.
        if (t->anna.motore().stato().permessi().size() != 1) {
            ADD_FAILURE() << "one store permission expected";
            co_return;
        }
        const Permesso& permesso = t->anna.motore().stato().permessi().begin()->second;
        EXPECT_TRUE(permesso.store());
        // The 30 passed to decidiStore() is in minutes and the times are in seconds: 30 * 60 =
        // 1800. A permission without expiry would count as 0 and give a negative difference, so it
        // fails too.
        EXPECT_EQ(permesso.scade.value_or(0) - permesso.creato, 1800);

        // Same session, same collection (other case and blanks): saved without a card.
        p = t->banco.tessel(t->salva(QStringLiteral("sito/due"), QStringLiteral(" progetto SITO "),
                                     QStringLiteral("migra"), {QStringLiteral("--password"), file}));
        // The automatic save has an event of its own in place of EvStore. No decision is made by
        // the test, yet the command ends with 0 and no store stays pending.
        co_await t->anna.prossimo<EvStoreAutomatico>();
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_TRUE(t->anna.motore().store().isEmpty());

        // Another session asks a person again.
        p = t->banco.tessel(t->salva(QStringLiteral("sito/tre"), QStringLiteral("Progetto sito"),
                                     QStringLiteral("altra"), {QStringLiteral("--password"), file}));
        // The permission given to «migra» covers this same collection, so the different session is
        // what brings the card back.
        const auto altra = co_await t->anna.prossimo<EvStore>();
        EXPECT_TRUE(co_await t->anna.app().decidiStore(altra->store.id, false));
        EXPECT_EQ((co_await Banco::fine(p.get())).codice, 2);
    }(this));
}

TEST_F(Scritture, UnAmendCambiaUnCampoNeAggiungeUnoETieneIlResto)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        // A copy, not the pointer: the approved amend changes the vault, and the old values are
        // needed at the end to compare the untouched fields.
        const Voce prima = *t->nelVault(t->anna, QStringLiteral("sito/db"));
        const QString host = t->segreto(QStringLiteral("host"), "db2.sito.example");
        const QString porta = t->segreto(QStringLiteral("porta"), "5433");
        auto p = t->banco.tessel(
            {QStringLiteral("modifica"), QStringLiteral("sito/db"), QStringLiteral("--id-vault"), prima.id,
             QStringLiteral("--campo"), QStringLiteral("host=") + host, QStringLiteral("--campo"),
             QStringLiteral("porta=") + porta, QStringLiteral("--motivo"), QStringLiteral("nuovo server")});
        const auto a = co_await t->anna.prossimo<EvAmend>();
        EXPECT_FALSE(a->amend.errore.has_value()) << a->amend.errore.value_or(QString()).toStdString();
        // The differences follow the order of the arguments, host and then porta. The old value is
        // shown as a length, not as text: db.sito.example has 15 characters. A new field has no
        // old length.
        EXPECT_EQ(a->amend.differenze.size(), 2);
        EXPECT_EQ(a->amend.differenze.value(0).prima, 15) << "db.sito.example";
        EXPECT_FALSE(a->amend.differenze.value(1).prima.has_value()) << "porta is new";

        // With the fingerprint refused, the approval returns false and sets the error, but the
        // amend stays pending: the same id is approved a moment later, once the check succeeds.
        t->anna.verifica.esito = false; // an amend always asks for the fingerprint
        EXPECT_FALSE(co_await t->anna.app().decidiAmend(a->amend.id, true));
        EXPECT_EQ(t->anna.app().errore(), QStringLiteral("modifica non fatta: serve l'impronta"));
        t->anna.verifica.esito = true;
        EXPECT_TRUE(co_await t->anna.app().decidiAmend(a->amend.id, true));
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();

        // Looked up again after the write, because prima still holds the item as it was.
        const Voce* dopo = t->nelVault(t->anna, QStringLiteral("sito/db"));
        if (!dopo) {
            ADD_FAILURE() << "sito/db is gone";
            co_return;
        }
        EXPECT_EQ(dopo->campo(QStringLiteral("host")), QStringLiteral("db2.sito.example"));
        EXPECT_EQ(dopo->campo(QStringLiteral("porta")), QStringLiteral("5433"));
        EXPECT_EQ(dopo->campo(QStringLiteral("nome_db")), QStringLiteral("app")) << "a field not named stays";
        EXPECT_EQ(dopo->password, prima.password);
        EXPECT_EQ(dopo->utente, prima.utente);
        EXPECT_EQ(dopo->totp, prima.totp) << "what the amend does not manage survives";
        EXPECT_EQ(dopo->uri, prima.uri);
    }(this));
}

TEST_F(Scritture, UnAmendDiUnaVocePersonaleSiPuoSoloRifiutare)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const Voce banca = *t->nelVault(t->anna, QStringLiteral("personale/banca"));
        const QString pw = t->segreto(QStringLiteral("pw"), "5678");
        auto p = t->banco.tessel({QStringLiteral("modifica"), QStringLiteral("personale/banca"),
                                  QStringLiteral("--id-vault"), banca.id, QStringLiteral("--password"), pw,
                                  QStringLiteral("--motivo"), QStringLiteral("ruotata")});
        const auto a = co_await t->anna.prossimo<EvAmend>();
        EXPECT_TRUE(a->amend.errore.value_or(QString()).startsWith(QStringLiteral("è una voce personale")));
        EXPECT_FALSE(co_await t->anna.app().decidiAmend(a->amend.id, true));
        EXPECT_TRUE(t->anna.motore().amend().contiene(a->amend.id))
            << "still pending after a refused approval";
        // The result tells whether the answer went through, not whether the change was made:
        // refusing gives true, while the approval tried above gave false. The command then ends
        // with code 1 and the reason.
        EXPECT_TRUE(co_await t->anna.app().decidiAmend(a->amend.id, false));
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 1);
        EXPECT_TRUE(u.err.contains(QStringLiteral("voce personale"))) << u.err.toStdString();
    }(this));
}

TEST_F(Scritture, DueDispositiviDecidonoLoStessoStore)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QString file = t->segreto(QStringLiteral("pw"), "pw-gara");
        auto p = t->banco.tessel(t->salva(QStringLiteral("sito/gara"), QStringLiteral("Progetto sito"),
                                          QStringLiteral("s1"), {QStringLiteral("--password"), file}));
        const auto s = co_await t->anna.prossimo<EvStore>();
        // Both devices must hold the card before either answers, or there would be no race to
        // observe.
        co_await t->anna2.prossimo<EvStore>();
        std::optional<bool> uno, due;
        // Each optional stays empty until its decision has returned, which lets the wait below
        // tell "not finished" from "finished with false". The pointers stay valid because the
        // optionals live in this coroutine's frame.
        auto decidi = [](AppStato* app, QString id, std::optional<bool>* esito) -> QCoro::Task<> {
            const bool fatto = co_await app->decidiStore(id, false);
            *esito = fatto;
        };
        // Neither call is awaited: a QCoro task starts running at once and goes on to its first
        // suspension, so the second decision begins without waiting for the first to finish.
        decidi(&t->anna.app(), s->store.id, &uno);
        decidi(&t->anna2.app(), s->store.id, &due);
        co_await finche([&] { return uno && due; }, "le due decisioni");
        // Exactly one answer may win, and which one is not fixed. The error is therefore read from
        // the loser: anna2 if the first decision succeeded, anna otherwise.
        EXPECT_NE(*uno, *due);
        EXPECT_EQ((*uno ? t->anna2 : t->anna).app().errore(),
                  QStringLiteral("un altro dispositivo aveva già risposto"));
        // Both devices refuse, so the code is 2 whoever wins.
        EXPECT_EQ((co_await Banco::fine(p.get())).codice, 2);
    }(this));
}

TEST_F(Scritture, UnaPropostaDiDueAzioniValeSuTuttiQuellaDelCollegaNo)
{
    attendi([](Scritture* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        // Carlo pairs his own computer: its proposals never reach an owner.
        QTemporaryDir casaCarlo;
        // A separate TESSEL_HOME makes this process a second computer, with its own state apart
        // from the one the bench uses. The rest of the environment is inherited.
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("TESSEL_HOME"), casaCarlo.path());
        QProcess abbina;
        abbina.setProcessEnvironment(ambiente);
        abbina.start(QStringLiteral(SERRAPASSO_TESSEL_PROVA),
                     {QStringLiteral("abbina"), QStringLiteral("--postino"), t->banco.postino.indirizzo(),
                      QStringLiteral("--nome"), QStringLiteral("pc di carlo"), QStringLiteral("--persona"),
                      QStringLiteral("carlo@esempio.it")});
        const auto visto = co_await t->carlo.prossimo<EvAbbinamento>();
        // Copied out of the event, then captured by value, so the operation does not depend on how
        // long the event lives.
        const Abbinamento a = visto->abbinamento;
        AppStato::Operazione conferma = [a](Motore& m) { return m.approvaAbbinamento(a); };
        co_await t->carlo.app().esegui(std::move(conferma));
        EXPECT_EQ((co_await Banco::fine(&abbina)).codice, 0);

        // The second action gives Bea the scope «blog», which the first one creates: the two
        // belong together and are approved with a single decision.
        const QString azioni = t->segreto(QStringLiteral("azioni.json"),
                                          R"([{"tipo": "ambito+", "dati": {"nome": "blog", "creato": 1}},
                {"tipo": "persona+", "dati": {"email": "bea@esempio.it", "nome": "Bea", "ruolo": "collega",
                                             "ambiti": ["blog"], "scade": null}}])");
        QProcess daCarlo;
        daCarlo.setProcessEnvironment(ambiente);
        // Both computers propose the same file and differ in the reason, which is how the test
        // tells whose proposal Anna receives. Carlo's is started first.
        daCarlo.start(
            QStringLiteral(SERRAPASSO_TESSEL_PROVA),
            {QStringLiteral("proponi"), azioni, QStringLiteral("--motivo"), QStringLiteral("dal collega")});
        auto p = t->banco.tessel(
            {QStringLiteral("proponi"), azioni, QStringLiteral("--motivo"), QStringLiteral("il blog")});
        const auto proposta = co_await t->anna.prossimo<EvProposta>();
        EXPECT_EQ(proposta->proposta.motivo, QStringLiteral("il blog"))
            << "only the owner's computer is heard";
        EXPECT_TRUE(co_await t->anna.app().decidiProposta(proposta->proposta.id, true));
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_TRUE(u.out.contains(QStringLiteral("raccolta «Progetto blog» già nel vault")))
            << u.out.toStdString();
        // Each device is asked for a different half of the proposal: the scope on Anna's second
        // device, the person on Carlo's. Both halves come through the ledger, so they are waited
        // for.
        co_await finche(
            [t] {
                return t->anna2.motore().stato().ambiti().contiene(QStringLiteral("blog")) &&
                       t->carlo.motore().stato().persona(QStringLiteral("bea@esempio.it"));
            },
            "le due voci su tutti i dispositivi");
        EXPECT_TRUE(t->anna.motore().proposteDecise().contains(proposta->proposta.id));
        EXPECT_EQ(t->anna.motore().proposte().size(), 0);
        // Carlo's proposal gets no decision in this test, so its process is ended by hand. Waiting
        // for it keeps the QProcess from being destroyed while still running, and lets it end
        // before its temporary home is deleted.
        daCarlo.kill();
        daCarlo.waitForFinished();
    }(this));
}

} // namespace
