/*
 * Decrypts a made-up synchronisation answer and checks the items and keys that come out. The
 * fixture builds the answer as JSON and encrypts it with its own keys; a test may alter it, then
 * turns it into bytes and hands it to decifraSync with the user key. The call returns the items
 * and fills a ChiaviVault with organisation keys and collection names. That object outlives the
 * call, so several tests look at what it holds after a failure or a second synchronisation.
 */
#include "core/vault/cifrario.h"
#include "core/vault/decifra.h"
#include "core/vault/errore_vault.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>

using namespace serrapasso;

namespace {

QByteArray testo(const Json& risposta)
{
    return QByteArray::fromStdString(risposta.dump());
}

// The three symmetric keys are filled with different letters, so using the wrong one fails the MAC
// instead of passing unnoticed. utente covers the personal items, orgA the organisation's, and
// propria the one item with a key of its own. Each is 64 bytes: an encryption half and a MAC half.
class SyncDiProva : public ::testing::Test
{
protected:
    QByteArray utente = QByteArray(64, 'u');
    QByteArray orgA = QByteArray(64, 'a');
    QByteArray propria = QByteArray(64, 'p');
    ChiavePrivataRsa rsa = nuovaChiaveRsa();
    Json risposta;

    // Encrypts a text as the server would store it. The IV is fresh on each call, so the same text
    // never gives a string to compare against.
    std::string e(const char* testo, const QByteArray& chiave) const
    {
        return u8(enc2(QString::fromUtf8(testo), chiave));
    }

    void SetUp() override
    {
        const QByteArray pubblica = pubblicaDi(rsa);
        // Six items go in and four come out: v1, v2, v5 and v6. v3 is in the bin, and v4 belongs
        // to org-b, whose key cannot be opened. v5 is read in two steps, orgA opening its own key
        // and that key opening its fields. v6 has nothing but an id. Among the collections, c2 is
        // encrypted with a foreign key, c3 has its flag as text and c4 belongs to org-b.
        risposta = {
            {"profile",
             {{"id", "utente-1"},
              {"privateKey", u8(enc2(QByteArrayView(pkcs8Di(rsa)), utente))},
              {"organizations",
               {{{"id", "org-a"}, {"key", u8(encRsa(orgA, pubblica))}},
                {{"id", "org-b"}, {"key", "4.AAAA"}},
                {{"id", "org-c"}, {"key", nullptr}}}}}},
            {"collections",
             {{{"id", "c1"}, {"organizationId", "org-a"}, {"name", e("Sito", orgA)}, {"readOnly", true}},
              {{"id", "c2"}, {"organizationId", "org-a"}, {"name", e("Guasta", QByteArray(64, 'x'))}},
              {{"id", "c3"}, {"organizationId", "org-a"}, {"name", e("Dati", orgA)}, {"readOnly", "true"}},
              {{"id", "c4"}, {"organizationId", "org-b"}, {"name", e("Altrui", orgA)}}}},
            {"ciphers",
             {{{"id", "v1"},
               {"name", e("personale", utente)},
               {"revisionDate", "2026-01-01T00:00:00Z"},
               {"login",
                {{"username", e("anna", utente)},
                 {"password", e("segreta", utente)},
                 {"uris",
                  {{{"uri", e("https://esempio.it/login", utente)}},
                   {{"uri", e("https://due.it", utente)}}}}}}},
              {{"id", "v2"},
               {"organizationId", "org-a"},
               {"collectionIds", {"c2", "c1", "c9"}},
               {"name", e("sito/db", orgA)},
               {"notes", ""},
               {"fields",
                {{{"name", e("A", orgA)}, {"value", e("1", orgA)}},
                 {{"name", e("B", orgA)}, {"value", e("2", orgA)}},
                 {{"name", e("A", orgA)}, {"value", e("3", orgA)}},
                 {{"name", e("legato", orgA)}, {"value", nullptr}},
                 {{"name", e("fingerprint", orgA)}, {"value", e("vecchia", orgA)}}}},
               {"sshKey",
                {{"privateKey", e("PRIVATA", orgA)},
                 {"publicKey", e("PUBBLICA", orgA)},
                 {"keyFingerprint", e("SHA256:xyz", orgA)}}}},
              {{"id", "v3"}, {"name", e("cestinata", utente)}, {"deletedDate", "2026-02-02T00:00:00Z"}},
              {{"id", "v4"}, {"organizationId", "org-b"}, {"name", e("altrui", orgA)}},
              {{"id", "v5"},
               {"organizationId", "org-a"},
               {"key", u8(enc2(QByteArrayView(propria), orgA))},
               {"name", e("con chiave propria", propria)},
               {"login", {{"totp", e("JBSWY3DPEHPK3PXP", propria)}}}},
              {{"id", "v6"}}}},
        };
    }
};

TEST_F(SyncDiProva, CamelEPascalDannoLoStessoVault)
{
    // The second pass runs the same answer with its names in Pascal case. Each pass has its own
    // ChiaviVault, so nothing from the first can hide a miss in the second.
    for (const Json& r : {risposta, inPascal(risposta)}) {
        ChiaviVault chiavi;
        const QList<Voce> voci = decifraSync(testo(r), utente, chiavi);
        // Fatal, since the lines below index up to 3.
        ASSERT_EQ(voci.size(), 4);
        EXPECT_EQ(voci[0].nome, QStringLiteral("personale"));
        // The login has two addresses, and the first is the one kept.
        EXPECT_EQ(voci[0].uri, QStringLiteral("https://esempio.it/login"));
        EXPECT_EQ(voci[0].organizzazione, std::nullopt);
        EXPECT_EQ(voci[0].revisione, QStringLiteral("2026-01-01T00:00:00Z"));
        EXPECT_EQ(voci[1].raccolte, QStringList{QStringLiteral("Sito")}); // c2 has no name, c9 is unknown
        // Notes sent as an empty string count as absent.
        EXPECT_EQ(voci[1].note, std::nullopt);
        // Position 2 is v5, as v3 and v4 were dropped.
        EXPECT_EQ(voci[2].totp, QStringLiteral("JBSWY3DPEHPK3PXP"));
        EXPECT_EQ(voci[3].nome, QStringLiteral("(senza nome)"));
        EXPECT_EQ(voci[3].revisione, QString());

        EXPECT_EQ(chiavi.chiaviOrganizzazioni.keys(), QList<QString>{QStringLiteral("org-a")});
        // Only a real true marks a collection as read-only; the text "true" of c3 does not.
        EXPECT_EQ(chiavi.raccolteInLettura, QSet<QString>{QStringLiteral("c1")});
        // A collection whose name cannot be read still keeps its link to the organisation, while
        // c4 is left out entirely because no key opened for org-b.
        EXPECT_TRUE(chiavi.organizzazioniRaccolte.contains(QStringLiteral("c2")));
        EXPECT_FALSE(chiavi.nomiRaccolte.contiene(QStringLiteral("c2")));
        EXPECT_FALSE(chiavi.organizzazioniRaccolte.contains(QStringLiteral("c4")));
    }
}

TEST_F(SyncDiProva, CampiDoppiESsh)
{
    ChiaviVault chiavi;
    const Voce v = decifraSync(testo(risposta), utente, chiavi)[1];
    QStringList nomi;
    QStringList valori;
    // The field named legato has a null value and is left out, so it does not appear among the
    // names.
    for (const auto& [n, x] : v.campi) {
        nomi.append(n);
        valori.append(x);
    }
    // The second "A" replaces the first in place; the SSH parts come last and win over a field of theirs.
    EXPECT_EQ(nomi, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("fingerprint"),
                                 QStringLiteral("private_key"), QStringLiteral("public_key")}));
    EXPECT_EQ(valori[0], QStringLiteral("3"));
    EXPECT_EQ(valori[2], QStringLiteral("SHA256:xyz"));
}

TEST_F(SyncDiProva, ValoriPerUnaRisposta)
{
    ChiaviVault chiavi;
    const QList<Voce> voci = decifraSync(testo(risposta), utente, chiavi);
    // Writes each pair as name=value in the order given, so that order is checked too.
    auto chiavi_ = [](const Campi& c) {
        QStringList l;
        for (const auto& [k, v] : c)
            l.append(k + u'=' + v);
        return l;
    };
    // The star stands for all the item's fields. password was asked for first but the item has
    // none, so it comes last and empty: the caller can tell that it was asked for and not found.
    EXPECT_EQ(chiavi_(voci[1].valori({QStringLiteral("password"), QStringLiteral("*")})),
              (QStringList{QStringLiteral("A=3"), QStringLiteral("B=2"),
                           QStringLiteral("fingerprint=SHA256:xyz"), QStringLiteral("private_key=PRIVATA"),
                           QStringLiteral("public_key=PUBBLICA"), QStringLiteral("password=")}));
    // This item does have a totp, but asking for it by name gives no entry at all, not even an
    // empty one.
    EXPECT_TRUE(voci[2].valori({QStringLiteral("totp")}).isEmpty());
    EXPECT_EQ(chiavi_(voci[0].valori({QStringLiteral("username"), QStringLiteral("manca")})),
              (QStringList{QStringLiteral("username=anna"), QStringLiteral("manca=")}));
}

TEST_F(SyncDiProva, UnaVoceGuastaFallisceTutto)
{
    // Encrypts the first item's name with a key that nothing in the answer provides.
    risposta["ciphers"][0]["name"] = e("altra chiave", QByteArray(64, 'z'));
    ChiaviVault chiavi;
    try {
        decifraSync(testo(risposta), utente, chiavi);
        FAIL() << "a broken item must fail the synchronisation";
    } catch (const ErroreVault& e) {
        EXPECT_EQ(e.messaggio(), QStringLiteral("MAC non valido: chiave sbagliata o dato alterato"));
    }
    // The organisation keys are set before the items are decrypted, so a failure on an item does
    // not undo them. Do not count on an unchanged ChiaviVault after this kind of error.
    EXPECT_TRUE(chiavi.chiaviOrganizzazioni.contains(QStringLiteral("org-a"))); // keys were already replaced
}

TEST_F(SyncDiProva, SenzaProfiloSoloVociPersonali)
{
    risposta.erase("profile");
    ChiaviVault chiavi;
    const QList<Voce> voci = decifraSync(testo(risposta), utente, chiavi);
    // v2 and v5 need the organisation's key, which came with the profile, so only v1 and v6
    // remain. The collections are still in the answer but lose their names for the same reason.
    ASSERT_EQ(voci.size(), 2);
    EXPECT_EQ(voci[0].id, QStringLiteral("v1"));
    EXPECT_EQ(voci[1].id, QStringLiteral("v6"));
    EXPECT_TRUE(chiavi.nomiRaccolte.isEmpty());
}

TEST_F(SyncDiProva, UnaRispostaIllegibileNonToccaNulla)
{
    ChiaviVault chiavi;
    // A good synchronisation first, to have something that the bad ones could spoil.
    decifraSync(testo(risposta), utente, chiavi);
    // Forty nested arrays are valid JSON, yet are refused with the same message as broken text, so
    // nesting has a limit.
    const std::string profonda = std::string(40, '[') + std::string(40, ']');
    // Besides plain syntax errors there are an empty body, an array where an object is due, and
    // the good answer with its last byte cut off, as after a broken transfer.
    for (const std::string& corpo :
         {std::string(), std::string("non json"), std::string("[1]"), std::string("{\"ciphers\": [}"),
          "{\"ciphers\": " + profonda + "}", testo(risposta).chopped(1).toStdString()}) {
        try {
            decifraSync(QByteArray::fromStdString(corpo), utente, chiavi);
            ADD_FAILURE() << "accepted: " << corpo.substr(0, 40);
        } catch (const ErroreVault& e) {
            EXPECT_EQ(e.messaggio(), QStringLiteral("risposta di sincronizzazione non JSON"))
                << corpo.substr(0, 40);
        }
        // what the last good sync learnt stays
        EXPECT_TRUE(chiavi.chiaviOrganizzazioni.contains(QStringLiteral("org-a")));
        // trova gives a pointer, so it is tested before the name is read.
        const QString* sito = chiavi.nomiRaccolte.trova(QStringLiteral("c1"));
        EXPECT_TRUE(sito && *sito == QStringLiteral("Sito"));
    }
}

TEST_F(SyncDiProva, LaCopiaGrezzaEQuellaDelServer)
{
    ChiaviVault chiavi;
    const QList<Voce> voci = decifraSync(testo(risposta), utente, chiavi);
    ASSERT_EQ(voci.size(), 4);
    // Each item's own object, as sent, for an update to start from.
    EXPECT_EQ(leggiJson(voci[1].grezzo), risposta["ciphers"][1]);
    // Place 2 in the result is place 4 in the answer, because two items in between were dropped.
    // Each raw copy must follow its item, not its position.
    EXPECT_EQ(leggiJson(voci[2].grezzo), risposta["ciphers"][4]);
    EXPECT_EQ(chiavi.idUtente, QStringLiteral("utente-1"));
    risposta.erase("profile");
    decifraSync(testo(risposta), utente, chiavi);
    // A readable answer without a profile clears the user id, unlike an unreadable one, which
    // leaves the earlier state alone.
    EXPECT_EQ(chiavi.idUtente, std::nullopt);
}

} // namespace
