// The release manifest: who may sign it (read before any signature work), its
// rules and their sentences in order, the rollback guard, and how versions compare.

#include "core/aggiornamenti/manifest.h"
#include "core/proto/protocollo.h"
#include "supporto/registro_di_prova.h"
#include "supporto/rifiuto.h"

#include <gtest/gtest.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Has the shape of a SHA-256 in hex, 64 digits, which is all the manifest's rules look at: no file
// is hashed here.
const std::string sha(64, 'a');

// An entry that passes every rule. It is returned by value, so a test can spoil one field without
// touching the data of another.
Json fileValido()
{
    return Json{{"nome", "serrapasso-0.8.0-linux-x64.tar.gz"}, {"sha256", sha}, {"byte", 1000}};
}

// The rollback test depends on creato being 100: having seen 101 refuses this manifest, having
// seen 100 doesn't.
Json datiValidi()
{
    return Json{
        {"versione", "0.8.0"}, {"creato", 100}, {"note", "novità"}, {"file", {{"linux-x64", fileValido()}}}};
}

class ManifestFirmato : public ::testing::Test
{
protected:
    Protocollo protocollo;
    // The key the manifests must be signed with; chiave(41) further down plays the other signer.
    Firmatario rilasci = chiave(40);

    // The signature is made over the data as they are at the call, so data spoiled beforehand
    // still carry a valid one. A refusal then comes from the manifest's rules and not from the
    // signature.
    QByteArray firmato(const Json& dati, const Firmatario& chi) const
    {
        return QByteArray::fromStdString(protocollo.busta(QStringLiteral("versioni"), dati, chi).dump());
    }
    // visto is the creato of the newest manifest already seen; the default 0 keeps the rollback
    // guard out of the way of the other tests.
    QString rifiutato(const QByteArray& testo, qint64 visto = 0) const
    {
        return rifiuto<Errore>([&] { verificaManifest(protocollo, testo, rilasci.pub(), visto); });
    }
    // The sentence for these data, signed by the release key.
    QString rifiutatoDati(const Json& dati, qint64 visto = 0) const
    {
        return rifiutato(firmato(dati, rilasci), visto);
    }
};

TEST_F(ManifestFirmato, UnoValido)
{
    const Manifest m = verificaManifest(protocollo, firmato(datiValidi(), rilasci), rilasci.pub(), 0);
    EXPECT_EQ(m.versione, QStringLiteral("0.8.0"));
    EXPECT_EQ(m.creato, 100);
    EXPECT_EQ(m.note, std::optional<QString>(QStringLiteral("novità")));
    // This has to be an ASSERT: the next check dereferences the same pointer, and mio answers null
    // for a system without an entry, as the last line shows.
    ASSERT_NE(m.mio(QStringLiteral("linux-x64")), nullptr);
    EXPECT_EQ(m.mio(QStringLiteral("linux-x64"))->byte, 1000);
    EXPECT_EQ(m.mio(QStringLiteral("windows-x64")), nullptr);
}

// Another signer is refused by its key alone, even with a signature valid for it.
TEST_F(ManifestFirmato, ChiFirmaEComeSiLegge)
{
    const Firmatario altro = chiave(41);
    Json busta = protocollo.busta(QStringLiteral("versioni"), datiValidi(), rilasci);
    // Keeps the release key in the envelope but takes the signature another key made over the same
    // data. It passes the check on who signs and must fall at the signature itself.
    Json rotta = busta;
    rotta["firma"] = protocollo.busta(QStringLiteral("versioni"), datiValidi(), altro)["firma"];
    // Signed by the right key but under another type: a genuine envelope made for the register
    // must not pass as a manifest.
    Json altroTipo = protocollo.busta(QStringLiteral("registro"), datiValidi(), rilasci);
    // The forty nested brackets are well-formed JSON and, like "[1]", not an object. They get the
    // sentence on nesting, so depth is judged before the kind of the outermost value.
    const std::pair<QByteArray, QString> casi[] = {
        {firmato(datiValidi(), altro),
         QStringLiteral("il manifest è firmato da una chiave che non è quella dei rilasci")},
        {QByteArray::fromStdString(rotta.dump()),
         QStringLiteral("firma del manifest non valida: firma non valida")},
        {QByteArray::fromStdString(altroTipo.dump()),
         QStringLiteral("firma del manifest non valida: tipo atteso versioni, arrivato registro")},
        {QByteArrayLiteral("{"), QStringLiteral("manifest non leggibile (JSON non valido)")},
        {QByteArrayLiteral("[1]"), QStringLiteral("manifest non leggibile (non è un oggetto)")},
        {QByteArray(40, '[') + QByteArray(40, ']'),
         QStringLiteral("manifest non leggibile (troppo annidato)")},
    };
    for (const auto& [testo, atteso] : casi)
        EXPECT_EQ(rifiutato(testo), atteso) << testo.left(60).toStdString();
    EXPECT_EQ(
        rifiuto<Errore>([&] { verificaManifest(protocollo, firmato(datiValidi(), rilasci), QString(), 0); }),
        QStringLiteral("questa installazione non ha una chiave dei rilasci"));
}

// Each rule of a file entry, in order ("nome", "sha256", "byte"), then the version's form.
TEST_F(ManifestFirmato, RegoleInOrdine)
{
    struct Caso
    {
        const char* cosa;
        std::function<void(Json&)> cambia;
        QString errore;
    };
    const QString nome = QStringLiteral("nome di file non valido nel manifest");
    const QString impronta = QStringLiteral("impronta non valida nel manifest");
    const QString lunghezza = QStringLiteral("lunghezza non credibile nel manifest");
    // Rows with a single fault tie a rule to its sentence; rows with two faults pin the order,
    // since only the first sentence comes out. A value of the wrong type has a sentence of its
    // own: byte as the text "1000" is not reported as an implausible length.
    const std::vector<Caso> casi = {
        {"nome con barra", [](Json& d) { d["file"]["linux-x64"]["nome"] = "../x"; }, nome},
        {"nome .", [](Json& d) { d["file"]["linux-x64"]["nome"] = "."; }, nome},
        {"nome ..", [](Json& d) { d["file"]["linux-x64"]["nome"] = ".."; }, nome},
        {"nome vuoto", [](Json& d) { d["file"]["linux-x64"]["nome"] = ""; }, nome},
        {"nome e impronta sbagliati",
         [](Json& d) {
             // The space alone makes the name invalid; the hash is wrong too, yet the name is what
             // gets reported.
             d["file"]["linux-x64"]["nome"] = "a b";
             d["file"]["linux-x64"]["sha256"] = "x";
         },
         nome},
        {"impronta corta", [](Json& d) { d["file"]["linux-x64"]["sha256"] = "abc"; }, impronta},
        {"impronta e lunghezza sbagliate",
         [](Json& d) {
             d["file"]["linux-x64"]["sha256"] = "zz";
             d["file"]["linux-x64"]["byte"] = 0;
         },
         impronta},
        {"byte 0", [](Json& d) { d["file"]["linux-x64"]["byte"] = 0; }, lunghezza},
        {"byte oltre 1 GiB", [](Json& d) { d["file"]["linux-x64"]["byte"] = 1'073'741'825LL; }, lunghezza},
        {"byte negativo", [](Json& d) { d["file"]["linux-x64"]["byte"] = -5; }, lunghezza},
        {"versione x.y", [](Json& d) { d["versione"] = "1.2"; },
         QStringLiteral("versione non nella forma x.y.z")},
        {"versione sbagliata e file sbagliato",
         [](Json& d) {
             // "1.2" lacks its third part, but the length is reported: file entries are judged
             // before the version's form.
             d["versione"] = "1.2";
             d["file"]["linux-x64"]["byte"] = 0;
         },
         lunghezza},
        {"versione numero", [](Json& d) { d["versione"] = 1; },
         QStringLiteral("manifest non valido: «versione» manca o non è del tipo giusto")},
        {"creato testo", [](Json& d) { d["creato"] = "100"; },
         QStringLiteral("manifest non valido: «creato» manca o non è del tipo giusto")},
        {"creato decimale", [](Json& d) { d["creato"] = 1.5; },
         QStringLiteral("manifest non valido: «creato» manca o non è del tipo giusto")},
        {"note numero", [](Json& d) { d["note"] = 3; },
         QStringLiteral("manifest non valido: «note» non è un testo")},
        {"file lista", [](Json& d) { d["file"] = Json::array(); },
         QStringLiteral("manifest non valido: «file» non è un oggetto")},
        {"voce testo", [](Json& d) { d["file"]["linux-x64"] = "x"; },
         QStringLiteral("manifest non valido: una voce di «file» non è un oggetto")},
        {"byte testo", [](Json& d) { d["file"]["linux-x64"]["byte"] = "1000"; },
         QStringLiteral("manifest non valido: «byte» manca o non è del tipo giusto")},
        {"versionCode testo", [](Json& d) { d["file"]["linux-x64"]["versionCode"] = "7"; },
         QStringLiteral("manifest non valido: «versionCode» non è un intero")},
    };
    // Every row starts from fresh valid data and is signed after its change, so faults don't pile
    // up from one row to the next.
    for (const Caso& c : casi) {
        Json dati = datiValidi();
        c.cambia(dati);
        EXPECT_EQ(rifiutatoDati(dati), c.errore) << c.cosa;
    }

    // Accepted: upper-case hex, no files, an integer versionCode, the largest size.
    Json maiuscola = datiValidi();
    maiuscola["file"]["linux-x64"]["sha256"] = std::string(64, 'A');
    maiuscola["file"]["linux-x64"]["versionCode"] = 7;
    // Exactly 1 GiB, 1024 × 1024 × 1024. The table above refuses one byte more, so the limit
    // itself is allowed.
    maiuscola["file"]["linux-x64"]["byte"] = 1'073'741'824LL;
    const Manifest m = verificaManifest(protocollo, firmato(maiuscola, rilasci), rilasci.pub(), 0);
    // The hash comes back in lower case whatever the manifest wrote, so it can be compared as text
    // with a digest from toHex, which is lower case.
    EXPECT_EQ(m.mio(QStringLiteral("linux-x64"))->sha256, QString(64, u'a'));
    Json senzaFile = datiValidi();
    // A missing "file" means no files and gives an empty map, while one of the wrong type, such as
    // the list in the table, is refused.
    senzaFile.erase("file");
    EXPECT_TRUE(verificaManifest(protocollo, firmato(senzaFile, rilasci), rilasci.pub(), 0).file.empty());
}

TEST_F(ManifestFirmato, NonSiTornaIndietro)
{
    const QByteArray testo = firmato(datiValidi(), rilasci);
    EXPECT_EQ(rifiutatoDati(datiValidi(), 101),
              QStringLiteral("manifest più vecchio di quello già visto: non si torna indietro"));
    // The guard refuses only a strictly older creato: reading the current manifest again, 100
    // against 100, has to work.
    EXPECT_EQ(verificaManifest(protocollo, testo, rilasci.pub(), 100).creato, 100) << "the same one again";
}

TEST(Versioni, ConfrontoNumerico)
{
    const std::tuple<const char*, const char*, int> casi[] = {
        {"0.7.1", "0.7.1", 0},   {"0.7.10", "0.7.1", 1},   {"0.10.0", "0.7.1", 1}, {"0.7.0", "0.7.1", -1},
        {"1.0.0", "0.7.1", 1},   {"0.7", "0.7.0", 0},      {"1.a.0", "1.0.0", 0},  {"1.a.0", "1.1.0", -1},
        {"1.2.3.4", "1.2.3", 0}, {"1.2.3.4", "1.2.4", -1}, {"", "0.0.0", 0},       {"2", "1.9.9", 1},
    };
    for (const auto& [v, rispetto, atteso] : casi)
        EXPECT_EQ(confrontaVersioni(QString::fromLatin1(v), QString::fromLatin1(rispetto)), atteso)
            << v << " vs " << rispetto;
    // Without a second argument the comparison is with the version being built, hence 0.
    EXPECT_EQ(confrontaVersioni(QStringLiteral(SERRAPASSO_VERSIONE)), 0);
}

} // namespace
