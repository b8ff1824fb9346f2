/*
 * Tests the rules that decide whether a permission is accepted and whether it still counts later.
 * The first cases call the helpers directly; a small fixture then varies one valid record to see
 * which refusal it draws. The last fixture signs entries with r, passes them to stato through
 * applica, and asks stato who may approve, request or save. Order matters there, because a
 * permission is judged against the people, devices, hosts and limits already applied. Its answer
 * can change afterwards with limits, removals and the clock.
 */
#include "core/proto/base64url.h"
#include "core/stato/limiti.h"
#include "supporto/accesso_stato.h"
#include "supporto/stato_di_prova.h"

using namespace serrapasso;
using prova::chiave;
using prova::m;
using prova::ok;
using prova::rifiuto;

namespace {

// The project is trimmed and lowercased, beyond ASCII too: " Web /db" gives "web" and "ÀPI/x"
// gives "àpi". With no slash, or only blanks before it, there is no project at all rather than an
// empty one.
TEST(ProgettoDellaVoce, TestoPrimaDellaPrimaBarra)
{
    const std::vector<std::pair<const char*, std::optional<QString>>> casi{
        {"Web/db/password", QStringLiteral("web")},
        {" Web /db", QStringLiteral("web")},
        {"/db", std::nullopt},
        {"db", std::nullopt},
        {"  /db", std::nullopt},
        {"ÀPI/x", QStringLiteral("àpi")},
    };
    for (const auto& [voce, atteso] : casi)
        EXPECT_EQ(Stato::progettoDellaVoce(m(voce)), atteso) << voce;
}

TEST(MinutiDi, DaUnoAUnAnno)
{
    // The top value is 365 * 24 * 60 = 525600 minutes. After the prefix only ASCII digits pass, so
    // a sign, a space or a digit of another script is refused, and 99999999999, too big for a
    // 32-bit int, must be refused instead of wrapping into range.
    const std::vector<std::pair<const char*, std::optional<int>>> casi{
        {"minuti:1", 1},
        {"minuti:525600", 525600},
        {"minuti:0", std::nullopt},
        {"minuti:525601", std::nullopt},
        {"minuti:abc", std::nullopt},
        {"minuti:", std::nullopt},
        {"minuti:-5", std::nullopt},
        {"minuti: 5", std::nullopt},
        {"minuti:99999999999", std::nullopt},
        {"minuti:٥", std::nullopt},
        {"Minuti:5", std::nullopt},
        {"sempre", std::nullopt},
    };
    for (const auto& [testo, atteso] : casi)
        EXPECT_EQ(minutiDi(m(testo)), atteso) << testo;
}

TEST(EntroLimite, ModiPerOgniLimite)
{
    // Creation time for the whole table. Under "minuti:60" the last accepted expiry is 1000 + 60 *
    // 60 = 4600, so c + 3600 passes and c + 3601 does not.
    const qint64 c = 1'000;
    struct Caso
    {
        const char* modo;
        // Empty for modes that carry no expiry. A timed mode without one has no measurable length,
        // so a limit in minutes refuses it.
        std::optional<qint64> scade;
        // An empty limit means the entry has none, and then even "token-sempre" passes. An unknown
        // limit text is the opposite case: it refuses even "una-volta".
        std::optional<QString> limite;
        bool atteso;
    };
    const std::vector<Caso> casi{
        {"token-sempre", std::nullopt, std::nullopt, true},
        {"token-sempre", std::nullopt, QStringLiteral("sempre"), true},
        {"token-sempre", std::nullopt, QStringLiteral("sessione-sempre"), false},
        {"token-minuti", c + 43200 * 60, QStringLiteral("sessione-sempre"), true},
        {"una-volta", std::nullopt, QStringLiteral("una-volta"), true},
        {"sessione-minuti", c + 60, QStringLiteral("una-volta"), false},
        {"sessione-minuti", c + 3600, QStringLiteral("minuti:60"), true},
        {"sessione-minuti", c + 3601, QStringLiteral("minuti:60"), false},
        {"token-minuti", c + 3600, QStringLiteral("minuti:60"), true},
        {"sessione-sempre", std::nullopt, QStringLiteral("minuti:60"), false},
        {"sessione-minuti", std::nullopt, QStringLiteral("minuti:60"), false},
        {"una-volta", std::nullopt, QStringLiteral("minuti:60"), true},
        {"una-volta", std::nullopt, QStringLiteral("qualcosa"), false},
        // Seconds from outside can be anything: no overflow either way.
        {"sessione-minuti", std::numeric_limits<qint64>::max(), QStringLiteral("minuti:60"), false},
    };
    for (const Caso& k : casi)
        EXPECT_EQ(entroLimite(m(k.modo), k.scade, c, k.limite), k.atteso)
            << k.modo << " " << k.limite.value_or(QString()).toStdString();
    // The true difference, maximum minus minimum, does not fit in 64 bits. A wrapped subtraction
    // would come out as -1 and look shorter than an hour.
    EXPECT_FALSE(entroLimite(QStringLiteral("sessione-minuti"), std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min(), QStringLiteral("minuti:60")));
    // The mirror case: the expiry lies far before the creation, so the length is negative and
    // within the limit, while a wrapped subtraction would give +1.
    EXPECT_TRUE(entroLimite(QStringLiteral("sessione-minuti"), std::numeric_limits<qint64>::min(),
                            std::numeric_limits<qint64>::max(), QStringLiteral("minuti:60")));
}

// --- The permission record ------------------------------------------------

class RecordPermesso : public ::testing::Test
{
protected:
    // Members are built in declaration order: r takes protocollo, and base needs both r and
    // sessione, so these lines cannot be reordered freely.
    Protocollo protocollo{std::make_shared<OrologioManuale>(1'000)};
    prova::Registro r{protocollo, 1'000};
    QString sessione = chiave(50).pub();
    // A record that passes validation as it stands, expiring 3600 seconds after 1000. Each refusal
    // below therefore comes from the members its case changes.
    Json base = r.datiPermesso(QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("web/db"),
                               QStringLiteral("*"), QStringLiteral("sessione-minuti"), sessione, 4'600);
};

// Some altered records break more than one rule, so the expected message also pins which check
// speaks first. Moving a check in validaPermesso can change the messages here.
TEST_F(RecordPermesso, RifiutiInOrdine)
{
    // Works on a copy of base, so cases do not affect one another. A discarded value is the signal
    // to erase the key instead of setting it.
    auto con = [&](std::initializer_list<std::pair<const char*, Json>> modifiche) {
        Json record = base;
        for (const auto& [k, v] : modifiche) {
            if (v.is_discarded())
                record.erase(k);
            else
                record[k] = v;
        }
        return record;
    };
    // Null could not serve as the erase marker, because the case with "scade" set to null needs a
    // real null in the record.
    const Json via = Json(Json::value_t::discarded);
    // The null signing key is deliberate: under a session mode this subject is refused for not
    // matching the mode, while under "token-minuti" it passes that check and is stopped at the
    // key's length.
    Json soggettoToken = {{"tipo", "token"}, {"busta_pub", u8(sessione)}, {"firma_pub", nullptr}};
    struct Caso
    {
        Json record;
        const char* messaggio;
    };
    // Types come first, then the kind of permission, its mode, the subject and the expiry. The
    // second store case has empty fields and a valid timed session, so only its blank collection
    // name is at fault. The last case fails because base's expiry of 4600 is still there under a
    // mode without end.
    const std::vector<Caso> casi{
        {con({{"id", via}}), "permesso incompleto"},
        {con({{"voce", 3}}), "permesso incompleto"},
        {con({{"creato", "ieri"}}), "permesso incompleto"},
        {con({{"scade", 4600.5}}), "permesso incompleto"},
        {con({{"campi", {"password", 1}}}), "permesso incompleto"},
        {con({{"soggetto", "sessione"}}), "permesso incompleto"},
        {con({{"motivo", 5}}), "permesso incompleto"},
        {con({{"tipo", "scrittura"}}), "tipo del permesso non valido"},
        {con({{"tipo", "store"}}), "un permesso di store vale per una raccolta, per N minuti, alla sessione"},
        {con({{"tipo", "store"}, {"campi", Json::array()}, {"voce", "  "}}),
         "un permesso di store vale per una raccolta, per N minuti, alla sessione"},
        {con({{"modo", "una-volta"}}), "modo del permesso non valido"},
        {con({{"modo", "token-minuti"}}), "soggetto del permesso non coerente col modo"},
        {con({{"soggetto", soggettoToken}}), "soggetto del permesso non coerente col modo"},
        {con({{"modo", "token-minuti"}, {"soggetto", soggettoToken}}),
         "chiave pubblica di lunghezza sbagliata"},
        {con({{"scade", nullptr}}), "un permesso a tempo deve avere la scadenza"},
        {con({{"modo", "sessione-sempre"}}), "un permesso 'sempre' non ha scadenza"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(rifiuto([&] { AccessoProve<Stato>::validaPermesso(c.record); }), m(c.messaggio))
            << c.record.dump();

    const Permesso p = AccessoProve<Stato>::validaPermesso(base);
    EXPECT_EQ(p.tipo, QStringLiteral("lettura"));
    EXPECT_EQ(p.scade, 4'600);
    EXPECT_EQ(p.campi, QStringList{QStringLiteral("password")});
    // Validation sees only the record's data and leaves the granter's key empty. Once a signed
    // entry is applied, the key is that of its signer, as the granting test checks.
    EXPECT_TRUE(p.chiave.isEmpty());
    // These three members may be absent, and a permission without a kind counts as a reading one.
    // When present with a wrong type they are refused, as in the table above.
    EXPECT_EQ(AccessoProve<Stato>::validaPermesso(con({{"tipo", via}, {"campi", via}, {"motivo", via}})).tipo,
              QStringLiteral("lettura"));
}

// --- Who may approve, ask and grant ------------------------------------------

class Permessi : public prova::StatoDiProva
{
protected:
    const QString brunoEmail = QStringLiteral("bruno@esempio.it");
    Firmatario bruno = chiave(10);
    Firmatario computerBruno = chiave(11);
    Firmatario computerAnna = chiave(12);
    QString sessione = chiave(50).pub();
    // GoogleTest builds a new fixture object for each test, so the count starts again at zero.
    int ids = 0;

    // The base class prepares the state first. The collection for "web" is bound before the
    // colleague receives that project, and "api" is left without one on purpose, for the tests of
    // the default collection name.
    void SetUp() override
    {
        StatoDiProva::SetUp();
        ASSERT_EQ(applica(r.ambito(anna, QStringLiteral("web"), QStringLiteral("Sito"))), ok);
        aggiungiCollega(brunoEmail, bruno, computerBruno, {QStringLiteral("web")});
        ASSERT_EQ(applica(r.host(anna, computerAnna.pub())), ok);
    }

    // Eleven equal bytes plus a counter byte make 12 bytes, which base64url writes as 16
    // characters without padding. Ids stay distinct for 256 calls, after which the byte repeats.
    QString nuovoId() { return b64u(QByteArray(11, 'p') + static_cast<char>(++ids)); }

    // Grants a reading permission and returns its id, or the refusal.
    std::pair<QString, QString> concedi(const Firmatario& da, const QString& voce, const QString& host,
                                        const QString& modo, std::optional<qint64> minuti,
                                        const QString& soggetto = {},
                                        const std::optional<QString>& firmaPub = {})
    {
        // The id comes back even when the grant is refused, so a caller that uses it must know
        // that the grant went through.
        const QString id = nuovoId();
        // Counted from the registry's creation time, not from the clock: 30 minutes give creato +
        // 1800. Without minutes the record has no expiry.
        const std::optional<qint64> scade =
            minuti ? std::optional<qint64>(r.creato() + *minuti * 60) : std::nullopt;
        const QString verso = soggetto.isEmpty() ? sessione : soggetto;
        return {id, applica(r.permesso(da, r.datiPermesso(id, voce, host, modo, verso, scade, firmaPub)))};
    }

    Json store(const Firmatario& da, const QString& id, const QString& raccolta, const QString& host)
    {
        // Starts from a reading record and turns it into a store one. The collection's name
        // travels in the entry's place, and the field list must be emptied or validation refuses
        // the record.
        Json record = r.datiPermesso(id, raccolta, host, QStringLiteral("sessione-minuti"), sessione,
                                     r.creato() + 1800);
        record["tipo"] = "store";
        record["campi"] = Json::array();
        return r.permesso(da, record);
    }
};

TEST_F(Permessi, CollegaApprovaSoloIlSuoProgetto)
{
    struct Caso
    {
        const char* voce;
        bool collega;
    };
    // The project is compared without regard to case, so "WEB/db" belongs to "web". "db" and
    // "/web" have no project, which leaves them to the owner alone.
    for (const Caso& c : std::vector<Caso>{
             {"web/db", true}, {"WEB/db", true}, {"api/db", false}, {"db", false}, {"/web", false}}) {
        EXPECT_EQ(stato.puoApprovare(brunoEmail, m(c.voce)), c.collega) << c.voce;
        EXPECT_EQ(stato.hostPuoChiedere(computerBruno.pub(), m(c.voce)), c.collega) << c.voce;
        EXPECT_TRUE(stato.puoApprovare(QStringLiteral("anna@esempio.it"), m(c.voce)));
        EXPECT_TRUE(stato.hostPuoChiedere(computerAnna.pub(), m(c.voce)));
    }
    EXPECT_FALSE(stato.hostPuoChiedere(chiave(99).pub(), QStringLiteral("web/db")));
    // The collection was bound as "Sito" but comes back lowercased, so callers must normalise a
    // name before looking it up in this set.
    EXPECT_EQ(stato.raccolteDi(brunoEmail), QSet<QString>{QStringLiteral("sito")});
    // No collection was bound to "api", so the name is built from the project.
    EXPECT_EQ(stato.raccoltaDelProgetto(QStringLiteral("api")), QStringLiteral("Progetto api"));
    EXPECT_EQ(stato.raccoltaDelProgetto(std::nullopt), std::nullopt);
}

TEST_F(Permessi, ConcessioneControllaChiConcedeEPerChi)
{
    struct Caso
    {
        const Firmatario* da;
        const char* voce;
        QString host;
        const char* messaggio;
    };
    // An empty message marks an accepted grant. The signer and the target computer are judged
    // separately: in the last case the owner may grant "api/db", but the computer belongs to a
    // colleague who has only "web".
    const std::vector<Caso> casi{
        {&bruno, "web/db", computerBruno.pub(), ""},
        {&bruno, "api/db", computerBruno.pub(), "questa persona non può dare permessi su questa voce"},
        {&bruno, "web/db", QStringLiteral("*"), "solo il titolare dà permessi validi per qualunque computer"},
        {&anna, "web/db", QStringLiteral("*"), ""},
        {&anna, "web/db", chiave(98).pub(), "permesso per un computer non abbinato"},
        {&anna, "api/db", computerBruno.pub(), "quel computer non può chiedere questa voce"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(concedi(*c.da, m(c.voce), c.host, QStringLiteral("sessione-minuti"), 30).second,
                  m(c.messaggio))
            << c.voce;

    const QString id = concedi(anna, QStringLiteral("web/db"), QStringLiteral("*"),
                               QStringLiteral("sessione-sempre"), std::nullopt)
                           .first;
    EXPECT_EQ(stato.permessi().trova(id)->chiave, anna.pub());
    // The same id is sent again for another entry name, so this is a different record and not a
    // replay. An id already in use must not be redirected to other data.
    EXPECT_EQ(
        applica(r.permesso(
            anna, protocollo.apri(r.permesso(
                      anna, r.datiPermesso(id, QStringLiteral("x/y"), QStringLiteral("*"),
                                           QStringLiteral("sessione-sempre"), sessione, std::nullopt))))),
        m("permesso già esistente"));
}

TEST_F(Permessi, LimitiDellaVoce)
{
    const QString voce = QStringLiteral("web/db");
    const QString oltre = m("permesso oltre il limite della voce");
    // The limit includes its own value: 60 minutes pass and 61 do not. A session without end has
    // no length to compare and is over any limit in minutes.
    ASSERT_EQ(applica(r.limite(anna, voce, QStringLiteral("minuti:60"))), ok);
    EXPECT_EQ(concedi(anna, voce, QStringLiteral("*"), QStringLiteral("sessione-minuti"), 60).second, ok);
    EXPECT_EQ(concedi(anna, voce, QStringLiteral("*"), QStringLiteral("sessione-minuti"), 61).second, oltre);
    EXPECT_EQ(
        concedi(anna, voce, QStringLiteral("*"), QStringLiteral("sessione-sempre"), std::nullopt).second,
        oltre);

    // The new limit replaces the previous one. It admits a token for 43200 minutes, thirty days,
    // but not a token without end.
    ASSERT_EQ(applica(r.limite(anna, voce, QStringLiteral("sessione-sempre"))), ok);
    const QString firma = chiave(60).pub();
    EXPECT_EQ(concedi(anna, voce, QStringLiteral("*"), QStringLiteral("token-minuti"), 43200, sessione, firma)
                  .second,
              ok);
    EXPECT_EQ(concedi(anna, voce, QStringLiteral("*"), QStringLiteral("token-sempre"), std::nullopt, sessione,
                      firma)
                  .second,
              oltre);
    for (const char* cattivo : {"minuti:0", "minuti:525601", "minuti:dieci", "mai"})
        EXPECT_EQ(applica(r.limite(anna, voce, m(cattivo))), m("limite non valido")) << cattivo;
    // A number where the entry's name belongs must end in the same refusal as a bad limit, not in
    // a JSON type error. It is signed by hand because r.limite takes the name as text.
    EXPECT_EQ(applica(r.firma(QStringLiteral("limite"), {{"voce", 1}, {"massimo", "sempre"}, {"creato", T0}},
                              anna)),
              m("limite non valido"));
}

TEST_F(Permessi, ValidoFinoAlSecondoPrimaDellaScadenza)
{
    const QString voce = QStringLiteral("web/db");
    // Ten minutes from T0 end at T0 + 600, and that second is already outside. permessoValido is
    // given the time, while trovaPermesso reads the clock, so the clock has to be moved for it.
    const QString id = concedi(bruno, voce, computerBruno.pub(), QStringLiteral("sessione-minuti"), 10).first;
    EXPECT_TRUE(stato.permessoValido(id, T0 + 599));
    EXPECT_FALSE(stato.permessoValido(id, T0 + 600));
    orologio->fissa(T0 + 599);
    EXPECT_TRUE(stato.trovaPermesso(voce, computerBruno.pub(), sessione));
    orologio->fissa(T0 + 600);
    EXPECT_FALSE(stato.trovaPermesso(voce, computerBruno.pub(), sessione));
}

TEST_F(Permessi, SmetteEDTornaAValereConLeSueCause)
{
    const QString voce = QStringLiteral("web/db");
    // Granted by the colleague for his own computer, so it depends on his being a member, on his
    // device key, on his project and on that host. The steps below take these away and give them
    // back.
    const QString id =
        concedi(bruno, voce, computerBruno.pub(), QStringLiteral("sessione-sempre"), std::nullopt).first;
    ASSERT_TRUE(stato.permessoValido(id));

    // A stricter limit suspends it; lifting the limit restores it.
    ASSERT_EQ(applica(r.limite(anna, voce, QStringLiteral("una-volta"))), ok);
    EXPECT_FALSE(stato.permessoValido(id));
    ASSERT_EQ(applica(r.limite(anna, voce, QStringLiteral("sempre"))), ok);
    EXPECT_TRUE(stato.permessoValido(id));

    // The granter removed with their devices: gone until person, project and device are back.
    ASSERT_EQ(applica(r.personaMeno(anna, brunoEmail)), ok);
    EXPECT_TRUE(stato.permessiAttivi().isEmpty());
    r.fissaCreato(r.creato() + 1); // entries written again later, not the same ones replayed
    // Person and project are back, but the key that signed the grant belongs to nobody until the
    // device entry that follows.
    ASSERT_EQ(applica(r.persona(anna, brunoEmail, QStringLiteral("collega"), {QStringLiteral("web")})), ok);
    EXPECT_TRUE(stato.permessiAttivi().isEmpty());
    ASSERT_EQ(applica(r.dispositivo(anna, bruno.pub(), brunoEmail)), ok);
    EXPECT_TRUE(stato.permessiAttivi().isEmpty()); // the host went with him too
    ASSERT_EQ(applica(r.host(bruno, computerBruno.pub())), ok);
    // The same id comes back without a new grant: removal had only stopped the permission from
    // counting, it had not deleted it.
    ASSERT_EQ(stato.permessiAttivi().size(), 1);
    EXPECT_EQ(stato.permessiAttivi().front()->id, id);

    // Revocation is final.
    EXPECT_EQ(applica(r.permessoMeno(anna, id)), ok);
    EXPECT_FALSE(stato.permessoValido(id));
    EXPECT_EQ(applica(r.permessoMeno(anna, QStringLiteral("nessuno"))), m("permesso sconosciuto"));
}

TEST_F(Permessi, RevocaSoloDaChiPuoApprovare)
{
    const QString id = concedi(anna, QStringLiteral("api/db"), QStringLiteral("*"),
                               QStringLiteral("sessione-sempre"), std::nullopt)
                           .first;
    // The colleague lacks the "api" project. A refused revocation must leave the permission in
    // force, which the next check confirms.
    EXPECT_EQ(applica(r.permessoMeno(bruno, id)),
              m("questa persona non può revocare permessi su questa voce"));
    EXPECT_TRUE(stato.permessoValido(id));
}

TEST_F(Permessi, TokenESessioneNonSiConfondono)
{
    const QString voce = QStringLiteral("web/db");
    const QString firmaToken = chiave(61).pub();
    // Both grants carry the same sessione text, and the token's covers every host. Only the kind
    // of subject tells them apart, so a session lookup that compared the text alone could return
    // the token's grant.
    const QString idSessione =
        concedi(anna, voce, computerAnna.pub(), QStringLiteral("sessione-sempre"), std::nullopt).first;
    const QString idToken = concedi(anna, voce, QStringLiteral("*"), QStringLiteral("token-sempre"),
                                    std::nullopt, sessione, firmaToken)
                                .first;
    const QString host = computerAnna.pub();

    EXPECT_EQ(stato.trovaPermesso(voce, host, sessione)->id, idSessione);
    EXPECT_EQ(stato.trovaPermesso(voce, host, std::nullopt, QStringLiteral("lettura"), firmaToken)->id,
              idToken);
    // The token's sealing key is the same text as the session's: a token request still needs the token.
    EXPECT_FALSE(stato.trovaPermesso(voce, host, std::nullopt, QStringLiteral("lettura"), chiave(62).pub()));
    EXPECT_FALSE(stato.trovaPermesso(voce, computerBruno.pub(), sessione));      // another host
    // Unlike the project check, which lets the colleague approve "WEB/db", a lookup needs the name
    // as it was granted.
    EXPECT_FALSE(stato.trovaPermesso(QStringLiteral("WEB/db"), host, sessione)); // names match exactly
    EXPECT_EQ(
        stato.trovaPermesso(voce, computerBruno.pub(), std::nullopt, QStringLiteral("lettura"), firmaToken)
            ->id,
        idToken); // "*" serves any host
}

TEST_F(Permessi, StorePerRaccolta)
{
    EXPECT_EQ(applica(store(bruno, nuovoId(), QStringLiteral("Sito"), computerBruno.pub())), ok);
    // Collection names are compared trimmed and without case, unlike entry names. The kind must be
    // passed here, since a lookup without it asks for reading and would miss this grant.
    EXPECT_TRUE(stato.trovaPermesso(QStringLiteral("  SITO "), computerBruno.pub(), sessione,
                                    QStringLiteral("store")));
    EXPECT_FALSE(stato.trovaPermesso(QStringLiteral("Sito"), computerBruno.pub(), sessione));
    EXPECT_FALSE(
        stato.trovaPermesso(QStringLiteral("Sito"), computerAnna.pub(), sessione, QStringLiteral("store")));

    // Three separate checks: the signer must have the collection, the host must be a precise one
    // even when the owner signs, and that host's person must be able to save there.
    EXPECT_EQ(applica(store(bruno, nuovoId(), QStringLiteral("Altro"), computerBruno.pub())),
              m("questa persona non può concedere store in questa raccolta"));
    EXPECT_EQ(applica(store(anna, nuovoId(), QStringLiteral("Altro"), QStringLiteral("*"))),
              m("un permesso di store vale per un computer abbinato preciso"));
    EXPECT_EQ(applica(store(anna, nuovoId(), QStringLiteral("Altro"), computerBruno.pub())),
              m("quel computer non può salvare in questa raccolta"));
}

TEST_F(Permessi, StoreFuoriPosto)
{
    // A second colleague whose project has no bound collection, so that the default name "Progetto
    // api" is tested as a real destination.
    ASSERT_EQ(applica(r.persona(anna, QStringLiteral("carla@esempio.it"), QStringLiteral("collega"),
                                {QStringLiteral("api")})),
              ok);
    const Firmatario carla = chiave(70);
    const Firmatario computerCarla = chiave(71);
    ASSERT_EQ(applica(r.dispositivo(anna, carla.pub(), QStringLiteral("carla@esempio.it"))), ok);
    ASSERT_EQ(applica(r.host(carla, computerCarla.pub())), ok);

    struct Caso
    {
        QString host;
        const char* voce;
        const char* raccolta;
        std::optional<QString> atteso;
    };
    // No value means the place is right; otherwise the text is the reason. The owner's computer
    // may save anywhere. The entry is checked before the collection: "Sito" does belong to the
    // host asking for "api/nuova", yet the refusal is about the entry. Messages quote the
    // collection's own spelling, not the caller's.
    const std::vector<Caso> casi{
        {computerAnna.pub(), "qualunque", "Ovunque", std::nullopt},
        {computerBruno.pub(), "web/nuova", " sito ", std::nullopt},
        {computerBruno.pub(), "web/nuova", "Altro",
         m("il computer di un collega salva le voci web/… solo nella raccolta «Sito»")},
        {computerCarla.pub(), "api/nuova", "Progetto API", std::nullopt},
        {computerCarla.pub(), "api/nuova", "Sito",
         m("il computer di un collega salva le voci api/… solo nella raccolta «Progetto api»")},
        {computerBruno.pub(), "api/nuova", "Sito", m("questo computer non può chiedere questa voce")},
        {chiave(99).pub(), "web/nuova", "Sito", m("questo computer non può chiedere questa voce")},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(stato.storeFuoriPosto(c.host, m(c.voce), m(c.raccolta)), c.atteso)
            << c.voce << " " << c.raccolta;
}

} // namespace
