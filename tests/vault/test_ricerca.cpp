/*
 * Exercises lookup by name or address, collection lookup and the catalogue that lists entries
 * without their values. Entries are built in memory by one helper, so nothing here needs a server
 * or encryption. A second helper turns a lookup's result or its error into text, which lets one
 * table cover hits, ambiguities and misses. The catalogue tests compare exact JSON, then wrap that
 * JSON in an entry whose revision is derived from it.
 */
#include "core/vault/catalogo.h"
#include "core/vault/errore_vault.h"
#include "core/vault/ricerca.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>

using namespace serrapasso;

namespace {

// A null org leaves the entry without an organisation, which makes it personal; a null uri leaves
// the address unset. The id comes from the name, so the two "doppia" entries share one.
Voce voce(const char* nome, const char* org = "org", const char* uri = nullptr)
{
    Voce v;
    v.id = QStringLiteral("id-") + QString::fromUtf8(nome);
    v.nome = QString::fromUtf8(nome);
    if (org)
        v.organizzazione = QLatin1String(org);
    if (uri)
        v.uri = QLatin1String(uri);
    return v;
}

// The name found, or the reason none was.
QString esito(const QList<Voce>& voci, const char* richiesta, std::optional<QString> progetto = std::nullopt,
              bool soloOrganizzazione = false)
{
    // Messages list the candidates or name the project searched, so comparing the text also checks
    // which entries were considered.
    try {
        return trova(voci, QString::fromUtf8(richiesta), progetto, soloOrganizzazione).nome;
    } catch (const ErroreVault& e) {
        return e.messaggio();
    }
}

TEST(Trova, PassiInOrdine)
{
    const QList<Voce> voci{voce("GitHub"),
                           voce("github-old"),
                           voce("aws/prod"),
                           voce("aws/staging"),
                           voce("doppia"),
                           voce("doppia"),
                           voce("personale", nullptr),
                           voce("sito/db", "org", "https://db.esempio.it"),
                           voce("/radice")};
    struct Caso
    {
        const char* richiesta;
        std::optional<QString> progetto;
        bool soloOrganizzazione;
        const char* atteso;
    };
    // An exact match ignoring case wins over a partial one: "github" gives "GitHub" although
    // "github-old" contains it too. "aws" has no exact match and two partial ones, so it is
    // ambiguous. "DB.ESEMPIO" appears in no name and is found through the address. An empty
    // project is not the same as none: with QString() "radice" is refused, while nullopt searches
    // the whole vault.
    const std::vector<Caso> casi{
        {"github", std::nullopt, false, "GitHub"},
        {"aws", std::nullopt, false, "«aws» è ambiguo: aws/prod, aws/staging"},
        {"doppia", std::nullopt, false, "«doppia» è ambiguo: doppia, doppia"},
        {"DB.ESEMPIO", std::nullopt, false, "sito/db"},
        {"niente", std::nullopt, false, "nessuna voce «niente» nel vault"},
        {"niente", QStringLiteral("sito"), false, "nessuna voce «niente» fra le voci del progetto «sito»"},
        {"prod", QStringLiteral("aws"), false, "aws/prod"},
        {"personale", std::nullopt, false, "personale"},
        {"personale", std::nullopt, true, "nessuna voce «personale» nel vault"},
        {"radice", QString(), false, "nessuna voce «radice» fra le voci del progetto «»"},
        {"/radice", std::nullopt, false, "/radice"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(esito(voci, c.richiesta, c.progetto, c.soloOrganizzazione), QString::fromUtf8(c.atteso))
            << c.richiesta;
}

TEST(Raccolte, PerNomeEScrivibili)
{
    ChiaviVault chiavi;
    chiavi.nomiRaccolte.metti(QStringLiteral("c1"), QStringLiteral("sito"));
    chiavi.nomiRaccolte.metti(QStringLiteral("c2"), QStringLiteral("Sola Lettura"));
    // Read-only status is kept by collection id, so the write check has to resolve the name first.
    // A name that resolves to nothing counts as not writable.
    chiavi.raccolteInLettura.insert(QStringLiteral("c2"));
    EXPECT_EQ(raccoltaDaNome(chiavi, QStringLiteral("  SITO ")), QStringLiteral("c1"));
    EXPECT_EQ(raccoltaDaNome(chiavi, QStringLiteral("altro")), std::nullopt);
    EXPECT_TRUE(raccoltaScrivibile(chiavi, QStringLiteral("Sito")));
    EXPECT_FALSE(raccoltaScrivibile(chiavi, QStringLiteral("sola lettura")));
    EXPECT_FALSE(raccoltaScrivibile(chiavi, QStringLiteral("altro")));
}

TEST(Catalogo, NomiCampiDominiMaiValori)
{
    // The port and path are there to be dropped: the catalogue's domain is just "db.esempio.it".
    Voce a = voce("zeta/db", "org", "https://db.esempio.it:8443/x");
    a.password = QStringLiteral("segreta");
    // An empty user counts as absent, so "utente" is missing from the expected field list.
    a.utente = QString();
    a.totp = QStringLiteral("JBSW");
    // Inserted as b then A, the custom fields come out as A, b after the standard ones.
    a.campi.metti(QStringLiteral("b"), QStringLiteral("2"));
    a.campi.metti(QStringLiteral("A"), QStringLiteral("1"));
    a.raccolte = {QStringLiteral("Zeta")};
    Voce b = voce("Alfa", "org", "esempio.it"); // no authority part: an empty domain
    // The space makes the host invalid, which gives a null domain, unlike the empty string for an
    // address that parses without a host.
    Voce c = voce("beta", "org", "http://non valido");
    Voce d = voce("esclusa");
    const QString testo =
        catalogoNomi({a, b, c, d}, [](const Voce& v) { return v.nome != QLatin1String("esclusa"); });
    // The text is compared as it stands, so key order matters too. Entries come out sorted by
    // name, not in the order passed, and the filter has removed "esclusa".
    EXPECT_EQ(testo,
              QStringLiteral(
                  R"([{"nome":"Alfa","campi":["uri"],"dominio":"","raccolte":[],"id":"id-Alfa"},)"
                  R"({"nome":"beta","campi":["uri"],"dominio":null,"raccolte":[],"id":"id-beta"},)"
                  R"({"nome":"zeta/db","campi":["password","uri","totp","A","b"],"dominio":"db.esempio.it",)"
                  R"("raccolte":["Zeta"],"id":"id-zeta/db"}])"));
    EXPECT_FALSE(testo.contains(QLatin1String("segreta")));

    // A filter that rejects every entry still yields a valid catalogue, "[]", and not an empty
    // text.
    const Voce vuoto =
        voceDelCatalogo(QStringLiteral("sito/@nomi"), catalogoNomi({a}, [](const Voce&) { return false; }));
    EXPECT_EQ(vuoto.campi.trova(QStringLiteral("nomi")) ? *vuoto.campi.trova(QStringLiteral("nomi"))
                                                        : QString(),
              QStringLiteral("[]"));
    // The revision is the first 16 hex digits, or 8 bytes, of the SHA-256 of the catalogue text,
    // so it changes when the text does.
    EXPECT_EQ(
        vuoto.revisione,
        QString::fromLatin1(QCryptographicHash::hash("[]", QCryptographicHash::Sha256).toHex().left(16)));
    EXPECT_EQ(vuoto.id, QStringLiteral("sito/@nomi"));
    EXPECT_TRUE(eVoceNomi(QStringLiteral("@nomi")));
    EXPECT_TRUE(eVoceNomi(QStringLiteral("sito/@nomi")));
    // The marker must be the whole last segment of the name, after a slash or alone.
    EXPECT_FALSE(eVoceNomi(QStringLiteral("sito@nomi")));
}

} // namespace
