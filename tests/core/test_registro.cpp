/*
 * Folds signed entries into a Stato and checks what each is allowed to change: who may sign, which
 * texts are accepted, and how expiry and repetition are judged. A prova::Registro builds and signs
 * entries at a chosen second; applica folds them in order, and the tests compare the refusal text,
 * or ok, before querying the state. The Genesi tests begin with an empty state, while the Registro
 * tests begin with anna already a titolare. Order matters throughout, because an entry is judged
 * against those folded before it. The last test folds one damaged ledger with and without checking
 * signatures ahead.
 */
#include "core/proto/base64url.h"
#include "core/stato/impronta.h"
#include "core/stato/norme.h"
#include "supporto/registro_di_prova.h"
#include "supporto/stato_di_prova.h"

#include <functional>

using namespace serrapasso;
using prova::chiave;
using prova::m;
using prova::ok;
using prova::rifiuto;

namespace {

// --- Texts --------------------------------------------------------------

TEST(NormEmail, AccettaENormalizza)
{
    // A null expected text means that just the length is compared: 118 letters plus "@y" make 120
    // characters, which still pass. "TITOLARE" has no @ and is accepted all the same, as the
    // address of a founder who gives none.
    const std::vector<std::pair<Json, const char*>> buone{{"  Anna@Esempio.IT ", "anna@esempio.it"},
                                                          {"a@b", "a@b"},
                                                          {"TITOLARE", "titolare"},
                                                          {Json(std::string(118, 'x') + "@y"), nullptr}};
    for (const auto& [testo, atteso] : buone) {
        const QString email = normEmail(testo);
        if (atteso)
            EXPECT_EQ(email, m(atteso));
        else
            EXPECT_EQ(email.size(), 120);
    }
    // The second case is one character over the longest accepted address: 119 + 2 = 121. "tito"
    // shows that the exception for "titolare" needs the whole word, and a JSON null is refused
    // with the same words as a bad string.
    const std::vector<Json> cattive{
        "ab", Json(std::string(119, 'x') + "@y"), "an na@esempio.it", "annaesempio.it", nullptr, "", "tito"};
    for (const Json& testo : cattive)
        EXPECT_EQ(rifiuto([&] { normEmail(testo); }), m("email non valida")) << testo.dump();
}

// Names are trimmed and lowercased before use, and letters outside ASCII count as letters, so
// "Città" becomes "città". A name of 40 characters passes and one of 41 does not; empty text,
// inner spaces, slashes and null share one refusal.
TEST(NomeAmbito, LettereCifreEPuntiAncheUnicode)
{
    EXPECT_EQ(nomeAmbito(Json(" Web ")), m("web"));
    EXPECT_EQ(nomeAmbito(Json("Città_2.0-x")), m("città_2.0-x"));
    EXPECT_EQ(nomeAmbito(Json(std::string(40, 'a'))).size(), 40);
    for (const Json& cattivo :
         {Json(""), Json("a b"), Json("a/b"), Json(std::string(41, 'a')), Json("web!"), Json()})
        EXPECT_EQ(rifiuto([&] { nomeAmbito(cattivo); }),
                  m("nome di progetto non valido (lettere, cifre, - _ .)"))
            << cattivo.dump();
}

// The fingerprint shown is 32 hex digits, that is 16 bytes. Empty input is not refused: it has a
// fixed value of its own.
TEST(ImprontaVista, PrimiTrentadueHex)
{
    EXPECT_EQ(improntaVista({1, 2, 3}), QStringLiteral("8a6ae15122001229edb8866f56e342af"));
    EXPECT_EQ(improntaVista({}), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb924"));
}

// --- Genesis ------------------------------------------------------------

class Genesi : public ::testing::Test
{
protected:
    // The clock and the entry builder start at the same second, so a fresh entry is neither old
    // nor in the future when it is folded.
    Protocollo protocollo{std::make_shared<OrologioManuale>(1'800'000'000)};
    prova::Registro r{protocollo, 1'800'000'000};
    Firmatario fondatore = chiave(1);
};

TEST_F(Genesi, IlRegistroIniziaConLaGenesi)
{
    // No key is pinned here, so whichever valid genesis comes first decides the group.
    Stato stato(protocollo);
    EXPECT_EQ(rifiuto([&] {
                  stato.applica(r.persona(fondatore, QStringLiteral("b@c.it"), QStringLiteral("collega")));
              }),
              m("il registro deve iniziare con la genesi"));
    // The refused entry must leave no trace: the state still has no genesis and can accept the
    // real one next.
    EXPECT_FALSE(stato.chiaveGenesi());
    stato.applica(r.genesi(fondatore));
    EXPECT_EQ(stato.chiaveGenesi(), fondatore.pub());
    EXPECT_EQ(rifiuto([&] { stato.applica(r.genesi(fondatore)); }), m("genesi già presente"));
    // The unknown entry is properly signed by the founder, after the genesis, so its type is the
    // one thing left to refuse. The message repeats the type as written.
    EXPECT_EQ(rifiuto([&] {
                  stato.applica(r.firma(QStringLiteral("pippo"), {{"creato", 1}}, fondatore));
              }),
              m("tipo sconosciuto nel registro: pippo"));
}

// A single genesis entry creates both the founding person and the first device, linked to each
// other. With no address given, the person is stored under "titolare".
TEST_F(Genesi, FondatoreEDispositivo)
{
    Stato stato(protocollo);
    stato.applica(r.genesi(fondatore, std::nullopt, QStringLiteral("Bottega")));
    const Persona* titolare = stato.persona(QStringLiteral("titolare"));
    ASSERT_TRUE(titolare);
    EXPECT_TRUE(titolare->titolare());
    EXPECT_EQ(titolare->nome, "Bottega"); // no name of its own: the group's
    // Comparing the dumped text rather than the parsed values also fixes the order of the fields
    // and the explicit null for a missing expiry.
    EXPECT_EQ(
        titolare->comeJson().dump(),
        R"({"email":"titolare","nome":"Bottega","ruolo":"titolare","ambiti":[],"scade":null,"creato":1800000000})");
    EXPECT_EQ(stato.dispositivi().trova(fondatore.pub())->comeJson().dump(),
              u8(QStringLiteral(R"({"pub":"%1","nome":"portatile","piattaforma":"linux","creato":1800000000,)"
                                R"("persona":"titolare"})")
                     .arg(fondatore.pub())));
    // This compares pointers: looking the person up by device key or by address must reach the
    // same stored object.
    EXPECT_EQ(stato.personaDi(fondatore.pub()), titolare);
}

// A state built with a pinned key takes a genesis from that key and no other; without one it takes
// any founder. In both cases the signer must be the device named in the data.
TEST_F(Genesi, ChiaveFissataEFirmaDelSuoDispositivo)
{
    const Firmatario altro = chiave(2);
    Stato fissato(protocollo, fondatore.pub());
    EXPECT_EQ(rifiuto([&] { fissato.applica(r.genesi(altro)); }), m("genesi diversa da quella fissata"));
    EXPECT_FALSE(fissato.chiaveGenesi());
    // The same state that refused the wrong genesis accepts the right one, so a refusal does not
    // use up its one chance.
    EXPECT_EQ(rifiuto([&] { fissato.applica(r.genesi(fondatore)); }), ok);

    Stato libero(protocollo);
    EXPECT_EQ(rifiuto([&] { libero.applica(r.genesi(altro)); }), ok);

    // Signed by one key, naming another device.
    Json dati = protocollo.apri(r.genesi(altro));
    Stato terzo(protocollo);
    EXPECT_EQ(
        rifiuto([&] { terzo.applica(protocollo.busta(QStringLiteral("gruppo.genesi"), dati, fondatore)); }),
        m("la genesi va firmata dal suo dispositivo"));
}

// A name of the wrong JSON type surfaces as Json::type_error, not as a worded refusal. It must be
// thrown before anything is stored, or the group would be left half founded: a genesis key without
// its person, or the reverse.
TEST_F(Genesi, ErroreDiTipoNonCambiaLoStato)
{
    Json dati = protocollo.apri(r.genesi(fondatore));
    dati["nome"] = 12;
    Stato stato(protocollo);
    EXPECT_THROW(stato.applica(protocollo.busta(QStringLiteral("gruppo.genesi"), dati, fondatore)),
                 Json::type_error);
    EXPECT_FALSE(stato.chiaveGenesi());
    EXPECT_TRUE(stato.persone().isEmpty());
}

// --- Persons, projects, devices, hosts ------------------------------------

using Registro = prova::StatoDiProva;

TEST_F(Registro, PersonaPiuNormalizzaEControlla)
{
    const QString bruno = QStringLiteral("bruno@esempio.it");
    // Each project name is trimmed and lowercased, then duplicates are dropped and the list is
    // sorted: "Web", "web", " api " become api, web.
    ASSERT_EQ(applica(r.persona(anna, QStringLiteral(" Bruno@Esempio.it "), QStringLiteral("collega"),
                                {QStringLiteral("Web"), QStringLiteral("web"), QStringLiteral(" api ")})),
              ok);
    EXPECT_EQ(stato.persona(bruno)->ambiti, (QStringList{QStringLiteral("api"), QStringLiteral("web")}));
    // The record keeps the key that signed it, not the address of the signer.
    EXPECT_EQ(stato.persona(bruno)->da, anna.pub());

    // Starts from a valid entry, replaces one field and signs again. The signature therefore
    // holds, and the refusal can come only from the field under test.
    auto con = [&](const char* chiave, Json valore) {
        Json dati = protocollo.apri(r.persona(anna, bruno, QStringLiteral("collega")));
        dati[chiave] = std::move(valore);
        return r.firma(QStringLiteral("persona+"), dati, anna);
    };
    struct Caso
    {
        Json busta;
        const char* messaggio;
    };
    // Wrong types get the same wording as wrong values, as with the role 1 or the name 7. The
    // expiry case for a titolare uses T0 + 60, a valid time, so the role is what refuses it. The
    // last case would turn anna into a colleague while she is the one titolare, which counts as
    // removing her.
    const std::vector<Caso> casi{
        {con("ruolo", "capo"), "ruolo non valido"},
        {con("ruolo", 1), "ruolo non valido"},
        {con("ambiti", "web"), "progetti non validi"},
        {con("ambiti", {"web", "a b"}), "nome di progetto non valido (lettere, cifre, - _ .)"},
        {con("scade", "domani"), "scadenza non valida"},
        {con("scade", 1.5), "scadenza non valida"},
        {r.persona(anna, bruno, QStringLiteral("titolare"), {}, T0 + 60), "un titolare non scade"},
        {con("nome", std::string(81, 'n')), "nome non valido"},
        {con("nome", 7), "nome non valido"},
        {con("email", "bruno"), "email non valida"},
        {r.persona(anna, QStringLiteral("anna@esempio.it"), QStringLiteral("collega")),
         "non si toglie l'ultimo titolare"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(applica(c.busta), m(c.messaggio)) << c.busta.dump();
    EXPECT_EQ(stato.persona(bruno)->ambiti.size(), 2); // refusals changed nothing
    // 80 characters is the longest name, since 81 was refused above. This comes after the check on
    // the project list because an accepted entry rewrites Bruno's record.
    EXPECT_EQ(applica(con("nome", std::string(80, 'n'))), ok);
}

// Two separate guards are tested. While anna is alone, removing her is refused because the group
// would lose its last titolare; once carla shares the role, the same request is refused because
// anna's own device signs it.
TEST_F(Registro, UltimoTitolareESeStessi)
{
    const Firmatario carla = chiave(3);
    const QString annaEmail = QStringLiteral("anna@esempio.it");
    const QString carlaEmail = QStringLiteral("carla@esempio.it");
    EXPECT_EQ(applica(r.personaMeno(anna, annaEmail)), m("non si toglie l'ultimo titolare"));
    ASSERT_EQ(applica(r.persona(anna, carlaEmail, QStringLiteral("titolare"))), ok);
    // Carla needs a device in the group before she can sign for her own computer below.
    ASSERT_EQ(applica(r.dispositivo(anna, carla.pub(), carlaEmail)), ok);
    EXPECT_EQ(applica(r.personaMeno(anna, annaEmail)), m("un dispositivo non toglie la sua stessa persona"));
    EXPECT_TRUE(stato.persona(annaEmail));
    EXPECT_EQ(applica(r.personaMeno(anna, QStringLiteral("nessuno@esempio.it"))), m("persona sconosciuta"));

    // With two titolari, one may become a colleague or be removed with devices and hosts.
    const Firmatario computer = chiave(4);
    ASSERT_EQ(applica(r.host(carla, computer.pub())), ok);
    // Removing a person also removes her devices and hosts, otherwise carla's key could go on
    // signing for someone no longer in the group.
    EXPECT_EQ(applica(r.personaMeno(anna, carlaEmail)), ok);
    EXPECT_FALSE(stato.persone().contiene(carlaEmail));
    EXPECT_FALSE(stato.dispositivi().contiene(carla.pub()));
    EXPECT_FALSE(stato.host().contiene(computer.pub()));
    EXPECT_TRUE(stato.chiavi().contiene(carla.pub())); // keys are never forgotten
}

// Bruno's device belongs to the group, so it fails on role, even for a limit on an item named
// under his own project. A key the group has not seen gets a different message, about membership.
TEST_F(Registro, SoloIlTitolareAmministra)
{
    const Firmatario telefono = chiave(10);
    aggiungiCollega(QStringLiteral("bruno@esempio.it"), telefono, chiave(11), {QStringLiteral("web")});
    const QString soloTitolare = m("solo un dispositivo del titolare può farlo");
    EXPECT_EQ(applica(r.persona(telefono, QStringLiteral("x@y.it"), QStringLiteral("collega"))),
              soloTitolare);
    EXPECT_EQ(applica(r.ambito(telefono, QStringLiteral("web"))), soloTitolare);
    EXPECT_EQ(applica(r.limite(telefono, QStringLiteral("web/db"), QStringLiteral("sempre"))), soloTitolare);
    EXPECT_EQ(applica(r.persona(chiave(99), QStringLiteral("x@y.it"), QStringLiteral("collega"))),
              m("firmata da un dispositivo che non fa parte del gruppo"));
}

TEST_F(Registro, AmbitiConPrefissoERaccolta)
{
    // Both name and prefix are lowercased, so "WEB/" is stored as "web/", while the collection
    // keeps its capitals.
    Json dati = {{"nome", "Web"}, {"prefisso", "WEB/"}, {"raccolta", "Sito"}, {"creato", T0}};
    ASSERT_EQ(applica(r.firma(QStringLiteral("ambito+"), dati, anna)), ok);
    EXPECT_EQ(stato.ambiti().trova(QStringLiteral("web"))->comeJson().dump(),
              R"({"nome":"web","prefisso":"web/","raccolta":"Sito","descrizione":null,"creato":1800000000})");

    // The prefix must be the name plus a slash; "web" alone could also match the start of a longer
    // name such as "website".
    dati["prefisso"] = "web";
    EXPECT_EQ(applica(r.firma(QStringLiteral("ambito+"), dati, anna)),
              m("il prefisso di un progetto è il suo nome: web/"));
    // The bad prefix is removed first, so that the 201-character description is what gets refused.
    dati.erase("prefisso");
    dati["descrizione"] = std::string(201, 'd');
    EXPECT_EQ(applica(r.firma(QStringLiteral("ambito+"), dati, anna)),
              m("raccolta o descrizione non valide"));

    ASSERT_EQ(applica(r.persona(anna, QStringLiteral("b@c.it"), QStringLiteral("collega"),
                                {QStringLiteral("web"), QStringLiteral("api")})),
              ok);
    // Removing a project also takes it out of each person's list, leaving just "api" here. "WEB"
    // finds "web" because names are normalized on removal too, and a second removal no longer
    // finds it.
    EXPECT_EQ(applica(r.ambitoMeno(anna, QStringLiteral("WEB"))), ok);
    EXPECT_EQ(stato.persona(QStringLiteral("b@c.it"))->ambiti, QStringList{QStringLiteral("api")});
    EXPECT_EQ(applica(r.ambitoMeno(anna, QStringLiteral("web"))), m("progetto sconosciuto"));
}

// A key is tied to one person and one use for good. While it is a host it cannot become a device,
// and removing the host does not free it: the same owner is still refused for the other use.
TEST_F(Registro, UnaChiaveUnProprietarioUnUso)
{
    const Firmatario chiaveHost = chiave(20);
    ASSERT_EQ(applica(r.host(anna, chiaveHost.pub())), ok);
    EXPECT_EQ(applica(r.dispositivo(anna, chiaveHost.pub())), m("chiave già nel gruppo"));
    ASSERT_EQ(applica(r.hostMeno(anna, chiaveHost.pub())), ok);
    EXPECT_EQ(applica(r.dispositivo(anna, chiaveHost.pub())),
              m("questa chiave era già di anna@esempio.it: per un'altra persona o un altro uso serve una "
                "chiave nuova"));
    // Pairing a known computer again is accepted; the same entry twice is not.
    r.fissaCreato(r.creato() + 1);
    // The later second makes this entry differ from the first pairing, which had the same key and
    // owner. It is kept in a variable so that the very same entry can be posted twice.
    const Json ancora = r.host(anna, chiaveHost.pub());
    EXPECT_EQ(applica(ancora), ok);
    EXPECT_EQ(applica(ancora), m("voce già nel registro"));
    r.fissaCreato(r.creato() + 1);
    EXPECT_EQ(applica(r.host(anna, chiaveHost.pub())), ok);
}

// Trailing padding is refused as well, since two spellings of one key would get past checks that
// compare keys as text. The 31 and 33 byte cases lie on both sides of the accepted length, and a
// number gets the length message instead of a type error.
TEST_F(Registro, ChiaviPubblicheMalformate)
{
    const QString pub = chiave(21).pub();
    const std::vector<std::pair<Json, const char*>> casi{
        {Json(u8(pub + u'=')), "chiave pubblica di lunghezza sbagliata"}, // one key, one spelling
        {Json(u8(b64u(QByteArray(31, 'k')))), "chiave pubblica di lunghezza sbagliata"},
        {Json(u8(b64u(QByteArray(33, 'k')))), "chiave pubblica di lunghezza sbagliata"},
        {Json(42), "chiave pubblica di lunghezza sbagliata"},
        {Json("!!!!"), "base64url non valido"},
    };
    for (const auto& [valore, messaggio] : casi)
        EXPECT_EQ(applica(r.firma(QStringLiteral("dispositivo+"), {{"pub", valore}, {"creato", T0}}, anna)),
                  m(messaggio))
            << valore.dump();
}

// Colleagues may add and remove what is theirs, and each refusal says which limit was hit. The
// computer paired by anna is there so that Bruno can try both to take it over and to remove it.
TEST_F(Registro, CollegaAmministraSoloIlSuo)
{
    const Firmatario bruno = chiave(10);
    const Firmatario computerBruno = chiave(11);
    aggiungiCollega(QStringLiteral("bruno@esempio.it"), bruno, computerBruno, {QStringLiteral("web")});
    const Firmatario computerAnna = chiave(30);
    ASSERT_EQ(applica(r.host(anna, computerAnna.pub())), ok);

    EXPECT_EQ(applica(r.host(bruno, chiave(31).pub(), QStringLiteral("anna@esempio.it"))),
              m("un collega aggiunge dispositivi e computer solo per sé"));
    EXPECT_EQ(applica(r.host(bruno, computerAnna.pub())),
              m("quel computer è già abbinato a un'altra persona"));
    EXPECT_EQ(applica(r.hostMeno(bruno, computerAnna.pub())), m("un collega scollega solo i suoi computer"));
    EXPECT_EQ(applica(r.dispositivoMeno(bruno, anna.pub())), m("un collega toglie solo i suoi dispositivi"));
    // This one is signed by anna: even a titolare cannot give a computer to a person the group
    // does not have.
    EXPECT_EQ(applica(r.host(anna, chiave(32).pub(), QStringLiteral("zeta@esempio.it"))),
              m("persona sconosciuta o scaduta: zeta@esempio.it"));
    // For a key that is not in the group, the answer is that it is unknown, not that it belongs to
    // someone else.
    EXPECT_EQ(applica(r.hostMeno(bruno, chiave(33).pub())), m("computer sconosciuto"));
    EXPECT_EQ(applica(r.dispositivoMeno(bruno, chiave(33).pub())), m("dispositivo sconosciuto"));
    // A colleague's own: allowed, and a device may remove itself.
    EXPECT_EQ(applica(r.hostMeno(bruno, computerBruno.pub())), ok);
    // The device goes last because its own signature was needed to remove the computer just
    // before.
    EXPECT_EQ(applica(r.dispositivoMeno(bruno, bruno.pub())), ok);
}

// With two devices one can go; with one left the removal is refused, since no titolare device
// would remain to administer the group.
TEST_F(Registro, UltimoDispositivoDelTitolare)
{
    const Firmatario secondo = chiave(2);
    ASSERT_EQ(applica(r.dispositivo(anna, secondo.pub())), ok);
    EXPECT_EQ(applica(r.dispositivoMeno(anna, secondo.pub())), ok);
    EXPECT_EQ(applica(r.dispositivoMeno(anna, anna.pub())),
              m("non si toglie l'ultimo dispositivo del titolare"));
    EXPECT_TRUE(stato.dispositivi().contiene(anna.pub()));
}

// --- Expiry and replay ----------------------------------------------------

TEST_F(Registro, ScadenzaGiudicataAlSecondoDellaVoce)
{
    const Firmatario bruno = chiave(10);
    const QString email = QStringLiteral("bruno@esempio.it");
    aggiungiCollega(email, bruno, chiave(11), {QStringLiteral("web")}, T0 + 100);

    // The helper has already set up the live state. This list collects a matching history from the
    // genesis on, to be folded into a second state once Bruno has expired.
    std::vector<Json> registro{r.genesi(anna)};
    registro.push_back(r.persona(anna, email, QStringLiteral("collega"), {QStringLiteral("web")}, T0 + 100));
    registro.push_back(r.dispositivo(anna, bruno.pub(), email));
    registro.push_back(r.host(bruno, chiave(11).pub()));
    r.fissaCreato(T0 + 99); // the last second Bruno counts
    registro.push_back(r.host(bruno, chiave(12).pub()));
    // The clock moves along with the entry: a creation time ahead of the clock would be judged at
    // the current second instead.
    orologio->fissa(T0 + 99);
    ASSERT_EQ(applica(registro.back()), ok);

    // Past the expiry, Bruno's devices sign nothing new...
    orologio->fissa(T0 + 100);
    // The expiry second itself is already out: at T0 + 99 Bruno counts, at T0 + 100 he does not.
    EXPECT_FALSE(stato.persona(email));
    r.fissaCreato(T0 + 100);
    EXPECT_EQ(applica(r.host(bruno, chiave(13).pub())),
              m("firmata da un dispositivo di una persona tolta o scaduta"));

    // ...but the ledger he signed still folds from the start, long after.
    orologio->fissa(T0 + 86'400);
    // The clock is now a day ahead, yet each entry is judged at its own second. The last one, at
    // T0 + 99, still falls before the expiry at T0 + 100, so the whole history is accepted.
    Stato rilettura(protocollo, anna.pub());
    for (const Json& voce : registro)
        EXPECT_EQ(rifiuto([&] { rilettura.applica(voce); }), ok);
    EXPECT_TRUE(rilettura.host().contiene(chiave(12).pub()));
    EXPECT_FALSE(rilettura.persona(email)); // queries still answer for now

    // A "creato" in the future, or not an integer, is judged at the current second.
    r.fissaCreato(T0 + 1'000'000);
    // The claimed second lies beyond the clock, so T0 + 86'400 is used, well past Bruno's expiry.
    EXPECT_EQ(rifiuto([&] { rilettura.applica(r.host(bruno, chiave(14).pub())); }),
              m("firmata da un dispositivo di una persona tolta o scaduta"));
    Json dati = {{"pub", u8(chiave(15).pub())}, {"creato", "ieri"}};
    EXPECT_EQ(rifiuto([&] { rilettura.applica(r.firma(QStringLiteral("host+"), dati, bruno)); }),
              m("firmata da un dispositivo di una persona tolta o scaduta"));

    // Once a later entry is in, nothing is judged before it: no backdating past "scade".
    r.fissaCreato(T0 + 200);
    // Anna's entry sets the floor at T0 + 200. Bruno's next one claims T0 + 50, when he was still
    // valid, but is judged at T0 + 200 and refused.
    ASSERT_EQ(rifiuto([&] { rilettura.applica(r.host(anna, chiave(16).pub())); }), ok);
    r.fissaCreato(T0 + 50);
    EXPECT_EQ(rifiuto([&] { rilettura.applica(r.host(bruno, chiave(17).pub())); }),
              m("firmata da un dispositivo di una persona tolta o scaduta"));
}

// A signed entry seen once cannot be posted again to undo what followed it.
TEST_F(Registro, UnaVoceSiApplicaUnaVoltaSola)
{
    const Firmatario bruno = chiave(10);
    const QString email = QStringLiteral("bruno@esempio.it");
    const Firmatario computer = chiave(11);
    aggiungiCollega(email, bruno, computer, {QStringLiteral("web"), QStringLiteral("api")});
    // The creation second advances before signing, so this device entry is later than those that
    // added Bruno. It is applied at once, ahead of the loop.
    const Json secondo = [&] {
        r.fissaCreato(r.creato() + 1);
        return r.dispositivo(anna, chiave(12).pub(), email);
    }();
    ASSERT_EQ(applica(secondo), ok);

    // Each case holds an entry, a later one that reverses its effect, and a probe that returns
    // true if the first effect has come back.
    struct Caso
    {
        const char* nome;
        Json voce;
        Json annulla;
        std::function<bool()> tornata;
    };
    r.fissaCreato(r.creato() + 1);
    const Json persona =
        r.persona(anna, email, QStringLiteral("collega"), {QStringLiteral("web"), QStringLiteral("api")});
    const Json limite = r.limite(anna, QStringLiteral("web/db"), QStringLiteral("sempre"));
    // The reversing entries are dated one second after those they undo, as they would be in a real
    // ledger.
    r.fissaCreato(r.creato() + 1);
    const std::vector<Caso> casi{
        {"dispositivo+", secondo, r.dispositivoMeno(anna, chiave(12).pub()),
         [&] { return stato.dispositivi().contiene(chiave(12).pub()); }},
        {"persona+", persona, r.persona(anna, email, QStringLiteral("collega"), {QStringLiteral("web")}),
         [&] { return stato.persona(email)->ambiti.size() == 2; }},
        {"limite", limite, r.limite(anna, QStringLiteral("web/db"), QStringLiteral("una-volta")),
         [&] { return stato.limiteDi(QStringLiteral("web/db")) == QStringLiteral("sempre"); }},
    };
    for (const Caso& caso : casi) {
        // The device entry was applied before the loop; applying it again here would be refused
        // and would end the test.
        if (caso.voce != secondo) {
            ASSERT_EQ(applica(caso.voce), ok) << caso.nome;
        }
        ASSERT_EQ(applica(caso.annulla), ok) << caso.nome;
        // Checking the message alone is not enough: the probe that follows confirms that the
        // refused repeat did not change the state either.
        EXPECT_EQ(applica(caso.voce), m("voce già nel registro")) << caso.nome;
        EXPECT_FALSE(caso.tornata()) << caso.nome;
    }
}

// Asks about given seconds instead of moving the clock. With expiry at T0 + 10, T0 + 9 still finds
// the person and T0 + 10 does not.
TEST_F(Registro, PersonaScadeAlSecondoEsatto)
{
    ASSERT_EQ(applica(r.persona(anna, QStringLiteral("b@c.it"), QStringLiteral("collega"), {}, T0 + 10)), ok);
    EXPECT_TRUE(stato.persona(QStringLiteral("b@c.it"), T0 + 9));
    EXPECT_FALSE(stato.persona(QStringLiteral("b@c.it"), T0 + 10));
    EXPECT_FALSE(stato.persona(QString()));
}

} // namespace

// Checking the signatures ahead, on the cores, changes nothing the fold
// decides: a forged entry is refused where it stands and with the same words,
// the entries around it fare as they would, and a malformed envelope is left
// to its own refusal.
TEST(Preverifica, LaPiegaDecideComeSenza)
{
    const Protocollo protocollo{std::make_shared<OrologioManuale>(1'800'000'600)};
    const prova::Registro r(protocollo, 1'800'000'000);
    std::vector<Json> registro = prova::registroMisto(r, 300);
    // The signature is well formed but belongs to the entry before, so it fails on verification
    // and not on decoding. Entry 149 itself stays intact.
    registro[150]["firma"] = registro[149]["firma"];
    registro[200]["dati"] = "***";
    // These pointers refer to elements of registro, so the ledger must be damaged before this
    // point and not resized after it.
    std::vector<const Json*> buste;
    for (const Json& b : registro)
        buste.push_back(&b);

    // Index 0 holds the run without checking ahead, index 1 the run with it; each inner list has
    // one outcome per entry, in ledger order.
    std::vector<std::vector<QString>> esiti;
    std::vector<qsizetype> permessi;
    for (const bool avanti : {false, true}) {
        Stato stato(protocollo);
        if (avanti)
            stato.preverifica(buste);
        std::vector<QString> questi;
        for (const Json& b : registro) {
            // A refusal is recorded and the fold goes on, so the entries after a bad one are
            // compared too. Any other exception would end the test.
            try {
                stato.applica(b);
                questi.push_back(QStringLiteral("ok"));
            } catch (const ErroreProtocollo& e) {
                questi.push_back(e.messaggio());
            }
        }
        esiti.push_back(questi);
        permessi.push_back(stato.permessi().size());
    }
    // Equal outcomes alone could hide the same mistake in both runs. The three fixed positions
    // below pin what must happen: the intact neighbour passes, and each damaged entry fails for
    // its own reason.
    EXPECT_EQ(esiti[1], esiti[0]);
    EXPECT_EQ(permessi[1], permessi[0]);
    EXPECT_EQ(esiti[1][149], QStringLiteral("ok"));
    EXPECT_EQ(esiti[1][150], QStringLiteral("firma non valida"));
    EXPECT_EQ(esiti[1][200], QStringLiteral("base64url non valido"));
}
