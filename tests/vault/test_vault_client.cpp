// The vault client against the test vault over real loopback sockets.

#include "core/vault/cifrario.h"
#include "core/vault/errore_vault.h"
#include "core/vault/risposte.h"
#include "core/vault/totp.h"
#include "core/vault/vault.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "vault_prova/seminatore.h"
#include "vault_prova/server_vault.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using namespace serrapasso;
using prova::attendi;

namespace {

// These constants repeat the accounts in the seed below; an address or password changed in one
// place must be changed in the other.
const QString anna = QStringLiteral("anna@esempio.it");
const QString bruno = QStringLiteral("bruno@esempio.it");
const QString carla = QStringLiteral("carla@esempio.it");
const QString passwordAnna = QStringLiteral("cavallo batteria graffetta");
const QString passwordBruno = QStringLiteral("pinguino arancione");
const QString passwordCarla = QStringLiteral("gatto");
// The seed gives the same secret to the "sito/GitHub — token deploy" entry, and the first sync
// test relies on that when it compares the entry's totp.
const QString segretoCarla = QStringLiteral("JBFHX9CSUMMI2IFV");

// Each account covers one kind of login: Anna needs no second factor, Bruno has mail, Carla has an
// app and mail. Bruno can only read "Archivio". Of the five entries one is in the bin, so Anna's
// sync returns four, one of them personal. The counts and orders expected below depend on this
// text.
const char* const seme = R"({
  "account": [
    {"email": "anna@esempio.it", "nome": "Anna", "password": "cavallo batteria graffetta", "iterazioni": 5000},
    {"email": "bruno@esempio.it", "password": "pinguino arancione", "iterazioni": 5000, "mail2fa": true},
    {"email": "carla@esempio.it", "password": "gatto", "iterazioni": 5000, "totp": "JBFHX9CSUMMI2IFV", "mail2fa": true}
  ],
  "organizzazioni": [{
    "nome": "Bottega", "membri": ["anna@esempio.it", "bruno@esempio.it"],
    "raccolte": [{"nome": "Progetto sito"}, {"nome": "Archivio", "sola_lettura_per": ["bruno@esempio.it"]}]
  }],
  "voci": [
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/db", "utente": "app",
     "password": "s3gr3t0", "uri": "postgres://db.sito.example/app", "campi": {"host": "db.sito.example"}},
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/GitHub — token deploy",
     "password": "ghp_vecchio", "totp": "JBFHX9CSUMMI2IFV", "uri": "https://github.com",
     "altri_uri": ["https://api.github.com"], "campi": {"scope": "repo"}, "chiave_propria": true},
    {"organizzazione": "Bottega", "raccolte": ["Archivio"], "nome": "vecchio/ftp", "password": "ftp"},
    {"organizzazione": "Bottega", "raccolte": ["Progetto sito"], "nome": "sito/cestinata", "cestinata": true},
    {"account": "anna@esempio.it", "nome": "personale/banca", "utente": "anna", "password": "1234"}
  ]
})";

// Gives each test its own temporary folder, seeded archive and running server. Tests create
// clients with nuovoVault, and those share the fixture's manual clock. The server is built from
// the archive and options alone, so moving that clock ages a token for the client but not for the
// server.
class VaultClient : public ::testing::Test
{
protected:
    QTemporaryDir cartella;
    // Declaration order matters: the archive needs the folder's path, and the server, declared
    // later, is destroyed before the archive it works on.
    ArchivioVault archivio{cartella.filePath(QStringLiteral("vault.sqlite"))};
    std::unique_ptr<ServerVault> server;
    QString indirizzo;
    std::shared_ptr<OrologioManuale> orologio =
        std::make_shared<OrologioManuale>(Orologio::diSistema()->adesso());

    void SetUp() override
    {
        // The accounts have to be in the archive before any client logs in, so seeding comes
        // before the server starts.
        semina(archivio, Json::parse(seme));
        avviaServer({});
    }

    // Port 0 lets the system pick a free port, so each start gives a new address. Clients made
    // before a restart keep the old one and must be created again. ASSERT_NE needs a function that
    // returns void, which is why the address is stored in a member.
    void avviaServer(OpzioniVault opzioni)
    {
        opzioni.cartellaCodici = cartella.filePath(QStringLiteral("posta"));
        server = std::make_unique<ServerVault>(archivio, opzioni);
        const quint16 porta = server->listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(porta, 0);
        indirizzo = QStringLiteral("http://127.0.0.1:%1").arg(porta);
    }

    // Every client presents the same device id, so a second one stands for the same device
    // starting afresh.
    std::unique_ptr<Vault> nuovoVault()
    {
        return std::make_unique<Vault>(indirizzo, QStringLiteral("dispositivo-1"),
                                       QStringLiteral("Serrapasso · prova"), orologio);
    }

    // Call it after awaiting mandaCodiceMail, which makes the server write the code to a file
    // named after the address. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    QString codiceMail(const QString& email)
    {
        QFile f(cartella.filePath(QStringLiteral("posta/") + email + QStringLiteral(".txt")));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(f.readAll().trimmed());
    }

    // The reference points into the list passed in. Callers that pass the temporary result of a
    // sync must copy the entry into a Voce, as a reference would dangle once the statement ends.
    static const Voce& per(const QList<Voce>& voci, const QString& nome)
    {
        for (const Voce& v : voci) {
            if (v.nome == nome)
                return v;
        }
        // Absence is reported by throwing, which also lets a test assert that an entry is gone.
        throw std::runtime_error("voce assente: " + nome.toStdString());
    }
};

// Returns the error by value so that its message and flags can be checked together. If f succeeds,
// the placeholder error makes the comparison fail with a readable text. Exceptions of other types
// pass through and fail the test.
template <typename F> ErroreVault erroreDi(F&& f)
{
    try {
        f();
    } catch (const ErroreVault& e) {
        return e;
    }
    return ErroreVault(QStringLiteral("(nessun errore)"));
}

TEST_F(VaultClient, AccessoESincronizzazione)
{
    auto vault = nuovoVault();
    // The address has stray spaces and capitals on purpose: it must be normalised before use, or
    // the login would not match the seeded account.
    const Credenziali c = attendi(
        vault->accedi(QStringLiteral(" Anna@Esempio.IT "), passwordAnna, std::nullopt, 0, std::nullopt));
    EXPECT_EQ(c.chiave.size(), 64);
    EXPECT_EQ(c.ricorda, std::nullopt);
    // The token lasts 3600 seconds and the client takes off 60, so that it renews before the real
    // expiry. With the clock at 1000, scadenza is 4540.
    EXPECT_EQ(c.scadenza, orologio->adesso() + 3600 - 60);

    const QList<Voce> voci = attendi(vault->sincronizza());
    QStringList nomi;
    for (const Voce& v : voci)
        nomi.append(v.nome);
    // The entries keep the seed's order, the one in the bin is missing and the personal one is
    // included.
    EXPECT_EQ(nomi, (QStringList{QStringLiteral("sito/db"), QStringLiteral("sito/GitHub — token deploy"),
                                 QStringLiteral("vecchio/ftp"), QStringLiteral("personale/banca")}));
    const Voce& db = per(voci, QStringLiteral("sito/db"));
    EXPECT_EQ(db.password, QStringLiteral("s3gr3t0"));
    EXPECT_EQ(db.raccolte, QStringList{QStringLiteral("Progetto sito")});
    EXPECT_EQ(*db.campi.trova(QStringLiteral("host")), QStringLiteral("db.sito.example"));
    EXPECT_EQ(per(voci, QStringLiteral("sito/GitHub — token deploy")).totp, segretoCarla);
    EXPECT_TRUE(vault->idUtente().has_value());
    EXPECT_EQ(vault->trova(QStringLiteral("github"), QStringLiteral("sito"), true).nome,
              QStringLiteral("sito/GitHub — token deploy"));
    // The read-only mark on "Archivio" is Bruno's alone, so for Anna the collection is writable.
    EXPECT_TRUE(vault->raccoltaScrivibile(QStringLiteral("archivio")));

    // Locked, nothing the session opened stays in memory.
    vault->blocca();
    EXPECT_TRUE(vault->voci().isEmpty());
    EXPECT_TRUE(vault->chiavi().chiaviOrganizzazioni.isEmpty());
    EXPECT_FALSE(vault->raccoltaDaNome(QStringLiteral("Progetto sito")).has_value());
    EXPECT_FALSE(vault->idUtente().has_value());
}

TEST_F(VaultClient, RispostePascalCaseDannoLoStessoVault)
{
    // The running server is destroyed first, so that two servers do not work on the same archive.
    // The client has to come after the restart to get the new address.
    server.reset();
    avviaServer(OpzioniVault{.pascal = true});
    auto vault = nuovoVault();
    attendi(vault->accedi(anna, passwordAnna, std::nullopt, 0, std::nullopt));
    EXPECT_EQ(attendi(vault->sincronizza()).size(), 4);
    // Collection names are read from the response separately from the entries, so their count is
    // checked as well.
    EXPECT_EQ(vault->chiavi().nomiRaccolte.size(), 2);
}

TEST_F(VaultClient, RifiutiDellAccesso)
{
    auto vault = nuovoVault();
    const ErroreVault e = erroreDi(
        [&] { attendi(vault->accedi(anna, QStringLiteral("sbagliata"), std::nullopt, 0, std::nullopt)); });
    EXPECT_EQ(e.messaggio(), QStringLiteral("email o master password sbagliate"));
    // The flag separates a refused code from a refused password, so a caller can tell which of the
    // two to ask for again.
    EXPECT_FALSE(e.codiceRifiutato());
    EXPECT_FALSE(vault->sbloccato());
    EXPECT_EQ(erroreDi([&] { attendi(vault->sincronizza()); }).messaggio(),
              QStringLiteral("vault non sbloccato"));
}

TEST_F(VaultClient, CodicePerMailERicordaDispositivo)
{
    auto vault = nuovoVault();
    try {
        // Without a code, the login of an account with a second factor ends in Serve2FA, which
        // carries the accepted methods: 1 is mail and 0 is the authenticator app. FAIL catches a
        // login that goes through.
        attendi(vault->accedi(bruno, passwordBruno, std::nullopt, 0, std::nullopt));
        FAIL() << "a second factor was expected";
    } catch (const Serve2FA& s) {
        EXPECT_EQ(s.metodi(), QList<int>{1});
        EXPECT_TRUE(s.perMail());
    }
    attendi(vault->mandaCodiceMail(bruno, passwordBruno));
    const QString codice = codiceMail(bruno);
    // The wrong code is chosen after reading the right one, so the two cannot coincide: if the
    // mail says 000000, 111111 is sent instead.
    const QString sbagliato =
        codice == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // One mistake is below the limit of three, so the right code must still work in the login that
    // follows.
    const ErroreVault e =
        erroreDi([&] { attendi(vault->accedi(bruno, passwordBruno, sbagliato, 1, std::nullopt)); });
    EXPECT_EQ(
        e.messaggio(),
        QStringLiteral("codice sbagliato: vale solo quello dell'ultima mail, e dopo 3 errori si annulla"));
    EXPECT_TRUE(e.codiceRifiutato());

    const Credenziali c = attendi(vault->accedi(bruno, passwordBruno, codice, 1, std::nullopt));
    // ASSERT stops the test here, because the second client below needs this token to log in
    // without a code.
    ASSERT_TRUE(c.ricorda.has_value());
    // The same code does not open twice; the remembered device needs none.
    EXPECT_EQ(
        erroreDi([&] { attendi(vault->accedi(bruno, passwordBruno, codice, 1, std::nullopt)); }).messaggio(),
        QStringLiteral("il codice non vale più (dura 10 minuti, 3 errori lo annullano): chiedine uno nuovo"));
    auto altro = nuovoVault();
    const Credenziali ricordato = attendi(altro->accedi(bruno, passwordBruno, std::nullopt, 0, c.ricorda));
    // The new credentials still carry the device token, so saving them does not lose the
    // remembered device.
    EXPECT_EQ(ricordato.ricorda, c.ricorda);
}

TEST_F(VaultClient, TreCodiciSbagliatiAnnullanoIlCodice)
{
    auto vault = nuovoVault();
    attendi(vault->mandaCodiceMail(bruno, passwordBruno));
    const QString codice = codiceMail(bruno);
    const QString sbagliato =
        codice == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // The errors are dropped because only their number counts: the third cancels the code. The
    // right code, sent as the fourth attempt, then gets the same answer as an expired one.
    for (int i = 0; i < 3; ++i)
        erroreDi([&] { attendi(vault->accedi(bruno, passwordBruno, sbagliato, 1, std::nullopt)); });
    EXPECT_EQ(
        erroreDi([&] { attendi(vault->accedi(bruno, passwordBruno, codice, 1, std::nullopt)); }).messaggio(),
        QStringLiteral("il codice non vale più (dura 10 minuti, 3 errori lo annullano): chiedine uno nuovo"));
}

TEST_F(VaultClient, AppDiAutenticazionePreferita)
{
    auto vault = nuovoVault();
    try {
        attendi(vault->accedi(carla, passwordCarla, std::nullopt, 0, std::nullopt));
        FAIL() << "a second factor was expected";
    } catch (const Serve2FA& s) {
        // With both methods available the app is preferred, although the account can receive mail
        // as well.
        EXPECT_EQ(s.metodi(), (QList<int>{0, 1}));
        EXPECT_EQ(s.preferito(), 0);
    }
    const ErroreVault e = erroreDi(
        [&] { attendi(vault->accedi(carla, passwordCarla, QStringLiteral("000000"), 0, std::nullopt)); });
    EXPECT_EQ(e.messaggio(), QStringLiteral("codice dell'app di autenticazione sbagliato"));
    // The code is computed from the system clock and not from orologio, because the server checks
    // it against its own time.
    const QString codice = *totpAdesso(segretoCarla, Orologio::diSistema()->adesso());
    EXPECT_NO_THROW(attendi(vault->accedi(carla, passwordCarla, codice, 0, std::nullopt)));
}

TEST_F(VaultClient, RinnovoPrimaDellaChiamataScaduta)
{
    auto vault = nuovoVault();
    const Credenziali prima = attendi(vault->accedi(anna, passwordAnna, std::nullopt, 0, std::nullopt));
    // The stored expiry is 3540 seconds after login, so moving 3600 goes past it and the next call
    // has to renew first.
    orologio->avanza(3600); // the client now holds an expired token
    attendi(vault->sincronizza());
    EXPECT_NE(vault->credenziali()->accessToken, prima.accessToken);
    // Renewal replaces the access token alone. The vault key does not come from the token, so
    // entries can still be decrypted without asking for the password.
    EXPECT_EQ(vault->credenziali()->refreshToken, prima.refreshToken);
    EXPECT_EQ(vault->credenziali()->chiave, prima.chiave);

    // A restored session (no access token, expiry 0) renews before its first call.
    Credenziali ripristinate = prima;
    // What remains is the refresh token and the key, which are enough to renew and then decrypt.
    ripristinate.accessToken.clear();
    ripristinate.scadenza = 0;
    auto altro = nuovoVault();
    altro->impostaCredenziali(ripristinate);
    EXPECT_EQ(attendi(altro->sincronizza()).size(), 4);

    // Deleting the rows in the shared archive makes the server refuse the next renewal. The clock
    // must move again, because the renewal above gave the client a fresh token that it would
    // otherwise go on using.
    archivio.esegui(QStringLiteral("DELETE FROM token WHERE tipo = 'rinnovo'"));
    orologio->avanza(3600);
    EXPECT_EQ(erroreDi([&] { attendi(vault->sincronizza()); }).messaggio(),
              QStringLiteral("rinnovo del token rifiutato: serve di nuovo la master password"));
    EXPECT_TRUE(vault->sbloccato()); // the old session stays until the user unlocks again
}

TEST_F(VaultClient, CreaAggiornaCestina)
{
    auto vault = nuovoVault();
    attendi(vault->accedi(anna, passwordAnna, std::nullopt, 0, std::nullopt));
    attendi(vault->sincronizza());
    Campi campi;
    campi.metti(QStringLiteral("regione"), QStringLiteral("eu-west-1"));
    campi.metti(QStringLiteral("vuoto"), QString());
    // The collection is found despite the spaces and different capitals in its name.
    const QString id = attendi(vault->creaVoce(
        QStringLiteral(" progetto SITO "), QStringLiteral("sito/aws — chiave API"), false,
        QStringLiteral("note"), QStringLiteral("AKIA…"), std::nullopt, QStringLiteral("deploy"), campi));
    EXPECT_FALSE(id.isEmpty());
    QList<Voce> voci = attendi(vault->sincronizza());
    // This must be a copy: voci is reassigned after the deletion, and a reference into the old
    // list would no longer be valid.
    const Voce nuova = per(voci, QStringLiteral("sito/aws — chiave API"));
    EXPECT_EQ(nuova.id, id);
    EXPECT_EQ(nuova.password, QStringLiteral("AKIA…"));
    EXPECT_EQ(nuova.campi.size(), 1); // the empty field was not sent
    EXPECT_EQ(nuova.raccolte, QStringList{QStringLiteral("Progetto sito")});

    attendi(vault->cestinaVoce(nuova));
    voci = attendi(vault->sincronizza());
    // A binned entry disappears from the next sync, so the lookup throws.
    EXPECT_THROW(per(voci, QStringLiteral("sito/aws — chiave API")), std::runtime_error);
}

// An update must change what was asked and carry over the rest, including parts the app does not
// edit. The last check reuses the entry read before the update, whose revision is now stale. It
// compares 26 characters, the length of "il vault ha risposto 400: ", since what follows is the
// server's own text.
TEST_F(VaultClient, AggiornamentoConservaQuelloCheNonGestisce)
{
    auto vault = nuovoVault();
    attendi(vault->accedi(anna, passwordAnna, std::nullopt, 0, std::nullopt));
    const Voce prima = per(attendi(vault->sincronizza()), QStringLiteral("sito/GitHub — token deploy"));
    // Starting from the existing fields keeps "scope" in the set that is sent along with the new
    // one.
    Campi campi = prima.campi;
    campi.metti(QStringLiteral("nuovo"), QStringLiteral("valore"));
    // Members of Modifiche left unset mean no change, which is why the name, totp and uri are not
    // passed.
    attendi(vault->aggiornaVoce(prima, Modifiche{.password = QStringLiteral("ghp_nuovo"), .campi = campi}));

    const Voce dopo = per(attendi(vault->sincronizza()), QStringLiteral("sito/GitHub — token deploy"));
    EXPECT_EQ(dopo.password, QStringLiteral("ghp_nuovo"));
    EXPECT_EQ(dopo.totp, prima.totp);
    EXPECT_EQ(dopo.uri, prima.uri);
    EXPECT_EQ(*dopo.campi.trova(QStringLiteral("scope")), QStringLiteral("repo"));
    EXPECT_EQ(*dopo.campi.trova(QStringLiteral("nuovo")), QStringLiteral("valore"));
    EXPECT_NE(dopo.revisione, prima.revisione);
    // Untouched parts stay byte for byte: the item key, the TOTP secret, the second URI.
    const Json grezzoPrima = leggiJson(prima.grezzo);
    const Json grezzoDopo = leggiJson(dopo.grezzo);
    for (const char* chiave : {"key", "type"})
        EXPECT_EQ(grezzoDopo[chiave], grezzoPrima[chiave]) << chiave;
    EXPECT_EQ(grezzoDopo["login"]["totp"], grezzoPrima["login"]["totp"]);
    // Index 1 is the address from "altri_uri", which Voce does not expose through its single uri.
    EXPECT_EQ(grezzoDopo["login"]["uris"][1], grezzoPrima["login"]["uris"][1]);
    EXPECT_EQ(grezzoDopo["fields"][0]["type"], grezzoPrima["fields"][0]["type"]);

    // Writing over a revision that changed meanwhile is refused by the server.
    EXPECT_EQ(erroreDi([&] { attendi(vault->aggiornaVoce(prima, Modifiche{.nome = QStringLiteral("x")})); })
                  .messaggio()
                  .left(26),
              QStringLiteral("il vault ha risposto 400: "));
}

TEST_F(VaultClient, ScrittureRifiutate)
{
    auto vault = nuovoVault();
    // The mail must be requested before codiceMail runs, as the file it reads does not exist until
    // then.
    attendi(vault->mandaCodiceMail(bruno, passwordBruno));
    attendi(vault->accedi(bruno, passwordBruno, codiceMail(bruno), 1, std::nullopt));
    const QList<Voce> voci = attendi(vault->sincronizza());
    EXPECT_FALSE(vault->raccoltaScrivibile(QStringLiteral("Archivio")));
    // The client does not block this write itself: the request goes out and the refusal is the
    // server's, as the 400 in the message shows. The unknown collection below fails earlier, while
    // its name is being looked up, so that message has no status.
    EXPECT_EQ(erroreDi([&] {
                  attendi(vault->creaVoce(QStringLiteral("Archivio"), QStringLiteral("x"), true, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt));
              }).messaggio(),
              QStringLiteral("il vault ha risposto 400: You do not have permissions to edit this."));
    EXPECT_EQ(erroreDi([&] {
                  attendi(vault->creaVoce(QStringLiteral("Nessuna"), QStringLiteral("x"), true, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt));
              }).messaggio(),
              QStringLiteral("raccolta «Nessuna» non trovata nel vault"));

    auto vaultAnna = nuovoVault();
    attendi(vaultAnna->accedi(anna, passwordAnna, std::nullopt, 0, std::nullopt));
    // A personal entry belongs to no organisation, and that alone is enough for a refusal, even
    // with an empty set of changes.
    const Voce personale = per(attendi(vaultAnna->sincronizza()), QStringLiteral("personale/banca"));
    EXPECT_EQ(erroreDi([&] { attendi(vaultAnna->aggiornaVoce(personale, {})); }).messaggio(),
              QStringLiteral("questa app cambia solo le voci di un progetto"));
}

// Feeds fixed bodies to the parsing functions without a server. Each row gives the message for a
// failed login, whether the code was at fault, and the message for any other call.
TEST(Risposte, LetturaDeiRifiuti)
{
    struct Caso
    {
        const char* corpo;
        int stato;
        const char* accesso;
        bool codice;
        const char* dato;
    };
    // Matching ignores case and outer spaces, so "  Two-step Token is INVALID. " is recognised as
    // a wrong mail code. The capitalised ErrorModel keys are not read here, which leaves just the
    // status. When both texts are present, the login reads error_description while the general
    // message prefers message, trimmed to "spazi". An empty body is not an error in itself and
    // also leaves the status alone.
    const std::vector<Caso> casi{
        {R"({"error_description":"  Two-step Token is INVALID. "})", 400,
         "codice sbagliato: vale solo quello dell'ultima mail, e dopo 3 errori si annulla", true,
         "il vault ha risposto 400: Two-step Token is INVALID."},
        {R"({"ErrorModel":{"Message":"Username or password is incorrect"}})", 400, "accesso negato: 400",
         false, "il vault ha risposto 400"},
        {R"({"errorModel":{"message":"Token has expired"}})", 400,
         "il codice non vale più (dura 10 minuti, 3 errori lo annullano): chiedine uno nuovo", true,
         "il vault ha risposto 400: Token has expired"},
        {R"({"message":"  spazi  ","error_description":"invalid totp"})", 400,
         "codice dell'app di autenticazione sbagliato", true, "il vault ha risposto 400: spazi"},
        {"", 500, "accesso negato: 500", false, "il vault ha risposto 500"},
    };
    for (const Caso& c : casi) {
        // One parsed body goes through both readers, which shows that the same refusal is worded
        // differently at login and elsewhere.
        const Json r = _json(QByteArray(c.corpo), c.stato);
        const ErroreVault e = erroreAccesso(r, c.stato);
        EXPECT_EQ(e.messaggio(), QString::fromUtf8(c.accesso)) << c.corpo;
        EXPECT_EQ(e.codiceRifiutato(), c.codice) << c.corpo;
        EXPECT_EQ(motivoDelVault(r, c.stato), QString::fromUtf8(c.dato)) << c.corpo;
    }
    // A top-level array is wrapped under "dati", so callers can treat the result as an object. A
    // body that is not JSON, such as a proxy's HTML page, throws with the status in the message.
    EXPECT_EQ(_json(QByteArray("[1]"), 200), (Json{{"dati", {1}}}));
    EXPECT_EQ(erroreDi([] { _json(QByteArray("<html>"), 502); }).messaggio(),
              QStringLiteral("risposta non JSON dal vault (502)"));
}

} // namespace
