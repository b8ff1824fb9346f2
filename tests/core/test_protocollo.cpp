/*
 * Tests the wire format: base64url text, bounded JSON, signed envelopes, seals and the keys
 * derived from a token. The fixture holds a manual clock and one device key, so its signatures and
 * times are repeatable. Most envelopes come from protocollo.busta and are then altered in one
 * member, while firmata signs raw bytes that are not a valid payload. Where it can, a test
 * compares the result with libsodium called directly, so an error shared by both directions of the
 * code would still show.
 */
#include "core/proto/base64url.h"
#include "core/proto/errore_protocollo.h"
#include "core/proto/protocollo.h"
#include "supporto/registro_di_prova.h"
#include "supporto/rifiuto.h"

#include <gtest/gtest.h>
#include <optional>
#include <QRegularExpression>
#include <sodium.h>
#include <vector>

using namespace serrapasso;

namespace {

using prova::rifiuto;

// Measures up to the first zero byte, so it suits only text that contains none.
QByteArray testo(const char* s)
{
    return QByteArray(s);
}

class ProtocolloTest : public ::testing::Test
{
protected:
    // Starts at a known second, because the authentication header carries the time and the test
    // compares it as text.
    std::shared_ptr<OrologioManuale> orologio = std::make_shared<OrologioManuale>(1'800'000'000);
    Protocollo protocollo{orologio};
    Firmatario dispositivo = prova::chiave(7);
    Json dati = {{"voce", "web/db"}, {"campi", {"password"}}, {"creato", 1'800'000'000}};

    Json firmata(const QString& tipo, const std::string& payload) const
    {
        // The signature covers the type's domain followed by the payload's raw bytes, not their
        // base64url form. Since it is genuine, apri gets past the signature check and a bad
        // payload is refused by the later steps.
        QByteArray messaggio = Protocollo::dominio(tipo);
        messaggio.append(payload.data(), static_cast<qsizetype>(payload.size()));
        return {{"v", 1},
                {"tipo", u8(tipo)},
                {"dati", u8(b64u(QByteArrayView(payload.data(), static_cast<qsizetype>(payload.size()))))},
                {"chiave", u8(dispositivo.pub())},
                {"firma", u8(b64u(dispositivo.firma(messaggio)))}};
    }
};

TEST(Base64url, LunghezzeSenzaPaddingEDecodificaConOSenza)
{
    // Each character holds six bits: 32 bytes are 256 bits, so 43 characters, and 12 bytes fill 16
    // exactly.
    EXPECT_EQ(b64u(QByteArray(32, 'x')).size(), 43);
    EXPECT_EQ(b64u(QByteArray(64, 'x')).size(), 86);
    EXPECT_EQ(b64u(QByteArray(12, 'x')).size(), 16);
    // The bits 11111011 11111111 split into 62, 63 and 60 (the last four bits followed by two
    // zeros), which are "-", "_" and "8". The first two differ from the standard alphabet.
    EXPECT_EQ(b64u(QByteArray("\xfb\xff", 2)), QStringLiteral("-_8"));
    EXPECT_EQ(ub64u(QStringLiteral("-_8")), QByteArray("\xfb\xff", 2));
    EXPECT_EQ(ub64u(QStringLiteral("-_8=")), QByteArray("\xfb\xff", 2));
    EXPECT_EQ(ub64u(QString()), QByteArray());
}

// The decoder accepts exactly what padding the text to a multiple of four and
// decoding it with libsodium's strict base64url would: every short text over
// the alphabet, "=", and characters of the other alphabets.
TEST(Base64url, ComeLibsodiumSuOgniTestoBreve)
{
    const auto comeSodium = [](const QByteArray& testo) -> std::optional<QByteArray> {
        QByteArray pieno = testo;
        while (pieno.size() % 4 != 0)
            pieno.append('=');
        // Decoding never yields more bytes than there are characters, so the text's own length is
        // always enough room.
        QByteArray bytes(pieno.size(), Qt::Uninitialized);
        std::size_t n = 0;
        // When given an end pointer, libsodium reports success even if it stopped at a foreign
        // character. The comparison with the text's end is what turns such a stop into a refusal.
        const char* fine = nullptr;
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()),
                              static_cast<std::size_t>(bytes.size()), pieno.constData(),
                              static_cast<std::size_t>(pieno.size()), nullptr, &n, &fine,
                              sodium_base64_VARIANT_URLSAFE) != 0 ||
            fine != pieno.constData() + pieno.size())
            return std::nullopt;
        bytes.truncate(static_cast<qsizetype>(n));
        return bytes;
    };
    // "A", "Q", "g" and "w" have their low four bits at zero, so they can close a two-character
    // group; "_", "-" and "9" leave stray bits there and must be refused. The remaining characters
    // try padding, the standard alphabet and a blank.
    const QByteArray lettere = "AQgw_-9=+/ ";
    std::vector<QByteArray> testi{QByteArray()};
    for (int lunghezza = 1; lunghezza <= 5; ++lunghezza) {
        // Frozen before the loop, so texts added in this round wait for the next one. Lengths one
        // to five give 11 + 121 + 1331 + 14641 + 161051 = 177155 texts. Indexes are used because
        // push_back may move the elements.
        const std::size_t prima = testi.size();
        for (std::size_t i = 0; i < prima; ++i) {
            if (testi[i].size() != lunghezza - 1)
                continue;
            for (const char c : lettere)
                testi.push_back(testi[i] + c);
        }
    }
    // Longer texts: the first two differ only in the final character, where "B" sets a low bit
    // that "A" leaves at zero.
    for (const QByteArray& t : {QByteArray("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                                QByteArray("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB"),
                                QByteArray("_____________________________________________w==")})
        testi.push_back(t);
    for (const QByteArray& testo : testi) {
        const std::optional<QByteArray> atteso = comeSodium(testo);
        // Stays empty when ub64u refuses the text, which is then compared with libsodium's own
        // refusal. Any other kind of exception escapes and fails the test.
        std::optional<QByteArray> avuto;
        try {
            avuto = ub64u(QByteArrayView(testo));
        } catch (const ErroreProtocollo&) {
        }
        ASSERT_EQ(avuto, atteso) << testo.toStdString();
    }
}

TEST(Base64url, TestoNonDecodificabileRifiutato)
{
    // In order: six bits cannot make a byte, a character outside the alphabet, the standard
    // alphabet, a letter beyond ASCII, and padding followed by more text.
    for (const QString& cattivo : {QStringLiteral("a"), QStringLiteral("ab$d"), QStringLiteral("+/8"),
                                   QStringLiteral("àbcd"), QStringLiteral("ab=c")})
        EXPECT_EQ(rifiuto([&] { ub64u(cattivo); }), QStringLiteral("base64url non valido"))
            << cattivo.toStdString();
}

TEST(Orologio, SecondiTroncati)
{
    OrologioManuale o;
    EXPECT_EQ(o.adesso(), 0);
    o.avanza(5);
    EXPECT_EQ(o.adesso(), 5);
    // Real time differs at each run, so only a lower bound can be checked.
    EXPECT_GT(Orologio::diSistema()->adesso(), 1'700'000'000);
}

TEST_F(ProtocolloTest, BustaHaIMembriInOrdineESiApre)
{
    const Json busta = protocollo.busta(QStringLiteral("richiesta"), dati, dispositivo);
    std::vector<std::string> chiavi;
    for (const auto& [k, v] : busta.items())
        chiavi.push_back(k);
    // The order holds only while Json keeps its members as inserted; a type that sorts its keys
    // would fail here.
    EXPECT_EQ(chiavi, (std::vector<std::string>{"v", "tipo", "dati", "chiave", "firma"}));
    EXPECT_EQ(busta["chiave"], u8(dispositivo.pub()));
    // The payload keeps its members' order through the wire.
    EXPECT_EQ(protocollo.apri(busta, QStringLiteral("richiesta")).dump(), dati.dump());
    // The payload is exactly the text that dump gives. The signature depends on those bytes, so
    // the receiver must verify them as they arrived and not write the JSON again.
    EXPECT_EQ(ub64u(qs(busta["dati"].get<std::string>())), QByteArray::fromStdString(dati.dump()));
}

TEST_F(ProtocolloTest, AperturaRifiutataConIlMessaggioGiusto)
{
    const Json buona = protocollo.busta(QStringLiteral("richiesta"), dati, dispositivo);
    struct Caso
    {
        const char* nome;
        Json busta;
        // When empty, apri is called without demanding a type, so the checks on structure and
        // signature are reached.
        std::optional<QString> atteso;
        const char* messaggio;
    };
    auto con = [&](const char* chiave, Json valore) {
        Json b = buona;
        b[chiave] = std::move(valore);
        return b;
    };
    auto senza = [&](const char* chiave) {
        Json b = buona;
        b.erase(chiave);
        return b;
    };
    // Swaps one character for another that is sure to differ and is still in the alphabet. The
    // text therefore decodes, and it is the signature that fails.
    std::string datiAlterati = buona["dati"];
    datiAlterati[5] = datiAlterati[5] == 'A' ? 'B' : 'A';
    // Same values with other bytes, first through indentation and then through the order of
    // members. Both must fail, or a signature would cover more than one text.
    const std::string spaziato = dati.dump(1);
    Json riordinato = Json::object();
    riordinato["creato"] = dati["creato"];
    riordinato["voce"] = dati["voce"];
    riordinato["campi"] = dati["campi"];

    // The expected type is compared before the signature, so an intact envelope is refused for its
    // type alone, and an absent type is reported as null. A type that is a list appears in the
    // message only as "array", so its 500 characters are not repeated. The last payload is 1 + 40
    // = 41 levels deep and rightly signed, which leaves depth as its only reason.
    const std::vector<Caso> casi{
        {"v testo", con("v", "1"), std::nullopt, "busta non valida o versione sconosciuta"},
        {"v 2", con("v", 2), std::nullopt, "busta non valida o versione sconosciuta"},
        {"senza v", senza("v"), std::nullopt, "busta non valida o versione sconosciuta"},
        {"non oggetto", Json::array({1}), std::nullopt, "busta non valida o versione sconosciuta"},
        {"altro tipo atteso", buona, QStringLiteral("risposta"), "tipo atteso risposta, arrivato richiesta"},
        {"tipo mancante atteso", senza("tipo"), QStringLiteral("risposta"),
         "tipo atteso risposta, arrivato null"},
        {"senza firma", senza("firma"), std::nullopt, "chiave o firma di lunghezza sbagliata"},
        {"chiave corta", con("chiave", u8(b64u(QByteArray(31, 'k')))), std::nullopt,
         "chiave o firma di lunghezza sbagliata"},
        {"dati alterati", con("dati", datiAlterati), std::nullopt, "firma non valida"},
        {"ricodificato con spazi", con("dati", u8(b64u(QByteArray::fromStdString(spaziato)))), std::nullopt,
         "firma non valida"},
        {"ricodificato in altro ordine", con("dati", u8(b64u(QByteArray::fromStdString(riordinato.dump())))),
         std::nullopt, "firma non valida"},
        {"stessi dati sotto altro tipo", con("tipo", "richiesta-token"), std::nullopt, "firma non valida"},
        {"firma di un'altra chiave", con("chiave", u8(prova::chiave(8).pub())), std::nullopt,
         "firma non valida"},
        {"dati non base64url", con("dati", "@@@"), std::nullopt, "base64url non valido"},
        {"lista firmata", firmata(QStringLiteral("richiesta"), "[1,2]"), std::nullopt, "dati non oggetto"},
        {"tipo lista atteso", con("tipo", Json::array({Json::array({u8(QString(500, u'x'))})})),
         QStringLiteral("risposta"), "tipo atteso risposta, arrivato array"},
        {"dati annidati oltre il limite",
         firmata(QStringLiteral("richiesta"), "{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}"),
         std::nullopt, "JSON annidato oltre 32 livelli"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(rifiuto([&] { protocollo.apri(c.busta, c.atteso); }), QString::fromUtf8(c.messaggio))
            << c.nome;
}

// Copying, printing and freeing a JSON value recurse: depth is refused before parsing.
TEST(JsonDaFuori, ProfonditaLimitataPrimaDiLeggere)
{
    const auto annidato = [](int livelli, const std::string& dentro = "0") {
        return std::string(static_cast<std::size_t>(livelli), '[') + dentro +
               std::string(static_cast<std::size_t>(livelli), ']');
    };
    struct Caso
    {
        const char* nome;
        std::string testo;
        bool accettato;
    };
    // Objects and lists count together: one object around 32 lists makes 33 levels. Brackets
    // inside a string do not count, and the escaped quote checks that the scan does not take it
    // for the end of the string.
    const std::vector<Caso> casi{
        {"al limite", annidato(profonditaMassimaJson), true},
        {"un livello oltre", annidato(profonditaMassimaJson + 1), false},
        {"oggetti e liste", "{\"a\":" + annidato(profonditaMassimaJson) + "}", false},
        {"parentesi dentro un testo", "[\"" + std::string(1000, '[') + "\\\"[\"]", true},
        {"duecentomila livelli", annidato(200'000), false},
    };
    for (const Caso& c : casi) {
        const QByteArrayView testo(c.testo.data(), static_cast<qsizetype>(c.testo.size()));
        // The two readers share the limit but report it differently: one returns a discarded
        // value, the other throws the protocol's refusal.
        EXPECT_EQ(!leggiJsonOScarta(testo).is_discarded(), c.accettato) << c.nome;
        if (c.accettato)
            EXPECT_NO_THROW(leggiJson(testo)) << c.nome;
        else
            EXPECT_EQ(rifiuto([&] { leggiJson(testo); }), QStringLiteral("JSON annidato oltre 32 livelli"))
                << c.nome;
    }
    // Text that is shallow enough but cut short keeps the JSON library's own error and is not
    // turned into a protocol refusal.
    EXPECT_THROW(leggiJson("[1,"), Json::parse_error);
}

TEST(JsonDaFuori, UnValoreNeiMessaggiHaUnaMisura)
{
    // Only strings show their content, cut to the given length with an ellipsis added; other
    // values give just the name of their type.
    EXPECT_EQ(descriviValore(Json(std::string(100, 'x')), 5), QStringLiteral("xxxxx…"));
    EXPECT_EQ(descriviValore(Json("breve")), QStringLiteral("breve"));
    EXPECT_EQ(descriviValore(Json::array({1, 2})), QStringLiteral("array"));
    EXPECT_EQ(descriviValore(Json(7)), QStringLiteral("number"));
}

TEST_F(ProtocolloTest, DatiMalformatiNonSonoRifiutiDelProtocollo)
{
    // Callers that handle only protocol refusals specially must see these as other errors.
    EXPECT_THROW(protocollo.apri(firmata(QStringLiteral("richiesta"), "{\"a\":")), Json::parse_error);
    // The byte 0xff cannot occur in UTF-8. The signature is valid, so the error comes from
    // parsing.
    EXPECT_THROW(protocollo.apri(firmata(QStringLiteral("richiesta"), "{\"a\":\"\xff\"}")),
                 Json::parse_error);
    Json b = protocollo.busta(QStringLiteral("richiesta"), dati, dispositivo);
    // No type is demanded here, so the number reaches the code that reads the type as text and
    // raises the library's type error.
    b["tipo"] = 5;
    EXPECT_THROW(protocollo.apri(b), Json::type_error);
}

TEST_F(ProtocolloTest, SigilloSoloPerIlDestinatario)
{
    const CoppiaBusta sessione = CoppiaBusta::daSeme(QByteArray(32, 's'));
    const QString sigillo = protocollo.sigilla(dati, sessione.pub());
    EXPECT_EQ(protocollo.dissigilla(sigillo, sessione), dati);

    const CoppiaBusta altra = CoppiaBusta::daSeme(QByteArray(32, 't'));
    // A wrong key and a seal too short to be one give the same message, so a caller cannot tell
    // the two apart from the text.
    EXPECT_EQ(rifiuto([&] { protocollo.dissigilla(sigillo, altra); }),
              QStringLiteral("sigillo non apribile con questa chiave"));
    EXPECT_EQ(rifiuto([&] { protocollo.dissigilla(b64u(QByteArray(10, 'x')), sessione); }),
              QStringLiteral("sigillo non apribile con questa chiave"));
    EXPECT_EQ(rifiuto([&] { protocollo.sigilla(dati, b64u(QByteArray(31, 'x'))); }),
              QStringLiteral("chiave pubblica di lunghezza sbagliata"));
}

TEST_F(ProtocolloTest, SigilloPerLaFormaCurve25519DelPubDiUnDispositivo)
{
    // A peer that knows only the device's Ed25519 pub seals for its Curve25519 form.
    const QByteArray ed = ub64u(dispositivo.pub());
    // The conversion is done here by libsodium from the public key alone, as a peer would do it.
    // The device derives its side from its own key, and the two must meet or nothing sealed for it
    // would open.
    unsigned char x[crypto_box_PUBLICKEYBYTES];
    ASSERT_EQ(crypto_sign_ed25519_pk_to_curve25519(x, reinterpret_cast<const unsigned char*>(ed.constData())),
              0);
    const QString xPub = b64u(QByteArrayView(x, sizeof x));
    EXPECT_EQ(protocollo.bustaDispositivo(dispositivo).pub(), xPub);
    EXPECT_EQ(protocollo.dissigillaPerDispositivo(protocollo.sigilla(dati, xPub), dispositivo), dati);
    // Here the sender passes the Ed25519 key itself and the conversion happens inside
    // sigillaPerDispositivo.
    EXPECT_EQ(protocollo.dissigillaPerDispositivo(protocollo.sigillaPerDispositivo(dati, dispositivo.pub()),
                                                  dispositivo),
              dati);
}

TEST_F(ProtocolloTest, TokenDerivazioniStabiliEDistinte)
{
    const QByteArray t1 = protocollo.tokenNuovo();
    const QByteArray t2 = protocollo.tokenNuovo();
    ASSERT_EQ(t1.size(), 32);
    // The same token must give the same two keys each time, and its sealing and signing keys must
    // differ from each other.
    const auto [busta1, firma1] = protocollo.tokenPubbliche(t1);
    const auto [busta2, firma2] = protocollo.tokenPubbliche(t2);
    EXPECT_EQ(protocollo.tokenPubbliche(t1), std::make_pair(busta1, firma1));
    EXPECT_NE(busta1, busta2);
    EXPECT_NE(firma1, firma2);
    EXPECT_NE(busta1, firma1);

    // The private halves must match the public ones announced earlier; otherwise data sealed to
    // busta1 could not be opened by the token's holder.
    const auto [coppia, firmatario] = protocollo.tokenChiavi(t1);
    EXPECT_EQ(coppia.pub(), busta1);
    EXPECT_EQ(firmatario.pub(), firma1);
    EXPECT_EQ(protocollo.dissigilla(protocollo.sigilla(dati, busta1), coppia), dati);

    for (const int n : {0, 31, 33})
        EXPECT_EQ(rifiuto([&] { protocollo.tokenChiavi(QByteArray(n, 'x')); }),
                  QStringLiteral("token di lunghezza sbagliata"));
}

TEST_F(ProtocolloTest, ProvaDelToken)
{
    const Firmatario firmatario = protocollo.tokenChiavi(protocollo.tokenNuovo()).second;
    const Json richiesta = protocollo.busta(QStringLiteral("richiesta"), dati, dispositivo);
    // The proof is tied to this very envelope. The cases below change the token, the type or the
    // data one at a time, and each must fail with the same message, as must a proof of the wrong
    // length.
    const QString prova = protocollo.firmaToken(richiesta, firmatario);
    EXPECT_NO_THROW(protocollo.verificaFirmaToken(richiesta, firmatario.pub(), prova));

    const QString altroToken = protocollo.tokenPubbliche(protocollo.tokenNuovo()).second;
    Json altroTipo = richiesta;
    altroTipo["tipo"] = "store";
    const Json altriDati = protocollo.busta(QStringLiteral("richiesta"), Json{{"voce", "x"}}, dispositivo);
    const QString attesa = QStringLiteral("prova del token non valida");
    EXPECT_EQ(rifiuto([&] { protocollo.verificaFirmaToken(richiesta, altroToken, prova); }), attesa);
    EXPECT_EQ(rifiuto([&] { protocollo.verificaFirmaToken(altroTipo, firmatario.pub(), prova); }), attesa);
    EXPECT_EQ(rifiuto([&] { protocollo.verificaFirmaToken(altriDati, firmatario.pub(), prova); }), attesa);
    EXPECT_EQ(rifiuto([&] {
                  protocollo.verificaFirmaToken(richiesta, firmatario.pub(), b64u(QByteArray("corta")));
              }),
              attesa);
    // The host's own signature is no token proof: the domain differs.
    EXPECT_EQ(rifiuto([&] {
                  protocollo.verificaFirmaToken(richiesta, dispositivo.pub(),
                                                qs(richiesta["firma"].get<std::string>()));
              }),
              attesa);
}

TEST_F(ProtocolloTest, SfidaEIntestazioneFirmateNelLoroDominio)
{
    // Calls libsodium directly on text written out by hand, so a change to the domain or to the
    // line breaks is caught even if signing and verifying inside Protocollo changed together.
    auto verifica = [&](const QString& firma, const QByteArray& messaggio) {
        const QByteArray f = ub64u(firma);
        const QByteArray pub = ub64u(dispositivo.pub());
        return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(f.constData()),
                                           reinterpret_cast<const unsigned char*>(messaggio.constData()),
                                           static_cast<unsigned long long>(messaggio.size()),
                                           reinterpret_cast<const unsigned char*>(pub.constData())) == 0;
    };
    EXPECT_TRUE(verifica(protocollo.firmaSfida(dispositivo, QStringLiteral("n0nce")),
                         testo("serrapasso/v1/ws\nn0nce")));

    const QString intestazione =
        protocollo.intestazioneAuth(dispositivo, QStringLiteral("/v1/registro?da=42"));
    // Base64url text and digits contain no dot, so the split is unambiguous: key, time, signature.
    // The method and path are signed but not sent in the header, and the query is part of the
    // signed path.
    const QStringList parti = intestazione.split(u'.');
    ASSERT_EQ(parti.size(), 3);
    EXPECT_EQ(parti[0], dispositivo.pub());
    EXPECT_EQ(parti[1], QStringLiteral("1800000000"));
    EXPECT_TRUE(verifica(parti[2], testo("serrapasso/v1/auth\nGET\n/v1/registro?da=42\n1800000000")));
}

TEST_F(ProtocolloTest, CodiceAbbinamento)
{
    EXPECT_EQ(protocollo.codiceAbbinamento(b64u(QByteArray(32, '\0'))), QStringLiteral("MZUH-VLPY"));
    // Eight characters from the base32 alphabet, which has no 0, 1, 8 or 9, in two groups of four.
    // The second call checks that the code depends on the key alone.
    const QRegularExpression forma(QStringLiteral("^[A-Z2-7]{4}-[A-Z2-7]{4}$"));
    for (int i = 0; i < 20; ++i) {
        const QString pub = prova::chiave(i).pub();
        const QString codice = protocollo.codiceAbbinamento(pub);
        EXPECT_TRUE(forma.match(codice).hasMatch()) << codice.toStdString();
        EXPECT_EQ(protocollo.codiceAbbinamento(pub), codice);
    }
}

TEST(Firmatario, SemeEPubStabili)
{
    const QByteArray seme(32, 'q');
    const Firmatario a = Firmatario::daSeme(seme);
    EXPECT_EQ(a.seme(), seme);
    EXPECT_EQ(a.pub(), Firmatario::daSeme(seme).pub());
    EXPECT_EQ(a.pub().size(), 43);
    // A seed is exactly 32 bytes; a shorter one is refused and not filled up, since that would
    // quietly give a different key.
    EXPECT_EQ(rifiuto([] { Firmatario::daSeme(QByteArray(16, 'q')); }),
              QStringLiteral("seme di lunghezza sbagliata"));
}

} // namespace
