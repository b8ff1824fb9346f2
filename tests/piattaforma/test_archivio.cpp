// The local archive: files written atomically under sanitised names, secrets
// only in the real secure store (gnome-keyring on a private D-Bus session).

#include "piattaforma/archivio_app.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Every test gets a fresh folder and an archive on it, so files never carry over. The keyring lies
// outside that folder, which is why tests that store a secret also delete it.
class Archivio : public ::testing::Test
{
public:
    // Reads the raw bytes without going through the archive, so a test can check what is really on
    // disk.
    QByteArray contenuto(const QString& file) const
    {
        QFile f(QDir(cartella.path()).filePath(file));
        // The marker makes a missing file differ from an empty one and shows up readably in a
        // failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(assente)");
    }

    // Must be declared before the archive, which is built from its path. Members are destroyed in
    // reverse order, so the folder also outlives the archive.
    QTemporaryDir cartella;
    ArchivioApp archivio{cartella.path()};
};

TEST_F(Archivio, OgniChiaveIlSuoFileScrittoPerIntero)
{
    // Mask of the group and other bits. A permission set ANDed with it gives 0 when just the owner
    // has access.
    const QFileDevice::Permissions altri{QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther};
    struct Caso
    {
        const char* chiave;
        const char* file;
    };
    // Dots, hyphens and capitals each become one underscore: in "Voci-Spiegate.2" the V, the
    // hyphen, the S and the dot are replaced, giving "_oci__piegate_2.json".
    const Caso casi[] = {
        {"config", "config.json"},
        {"g.k3x9q1.config", "g_k3x9q1_config.json"},
        {"Voci-Spiegate.2", "_oci__piegate_2.json"},
    };
    for (const Caso& c : casi) {
        const QString chiave = QString::fromUtf8(c.chiave);
        attendi(archivio.scrivi(chiave, QStringLiteral("{\"è\": 1}")));
        EXPECT_EQ(contenuto(QString::fromUtf8(c.file)), QByteArray("{\"è\": 1}")) << c.chiave;
        EXPECT_EQ(attendi(archivio.leggi(chiave)), std::optional(QStringLiteral("{\"è\": 1}"))) << c.chiave;
        // The ledger, history and settings are for this user only.
        EXPECT_EQ(QFile::permissions(QDir(cartella.path()).filePath(QString::fromUtf8(c.file))) & altri, 0)
            << c.chiave;
    }
    EXPECT_EQ(QFile::permissions(cartella.path()) & altri, 0);
    // No temporary file may be left once the writes have finished.
    EXPECT_TRUE(QDir(cartella.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());

    // A stale temporary file from a crash is simply overwritten.
    QFile vecchio(QDir(cartella.path()).filePath(QStringLiteral("config.json.tmp")));
    ASSERT_TRUE(vecchio.open(QIODevice::WriteOnly));
    vecchio.write("mezzo valore");
    // Closing flushes the half value to disk before the archive writes over it.
    vecchio.close();
    attendi(archivio.scrivi(QStringLiteral("config"), QStringLiteral("{}")));
    EXPECT_EQ(contenuto(QStringLiteral("config.json")), QByteArray("{}"));
    EXPECT_FALSE(vecchio.exists());
}

// The third argument selects the secure store. The secret must come back from there, be absent
// from an ordinary read, and appear in none of the files found under the folder.
TEST_F(Archivio, IlSegretoStaSoloNelPortachiavi)
{
    const QString chiave = QStringLiteral("g.prova1.dispositivo_seme");
    const QString seme = QStringLiteral("seme-che-non-va-su-disco");
    attendi(archivio.scrivi(chiave, seme, true));
    EXPECT_EQ(attendi(archivio.leggi(chiave, true)), std::optional(seme));
    EXPECT_EQ(attendi(archivio.leggi(chiave)), std::nullopt) << "secret and ordinary values are separate";
    for (QDirIterator it(cartella.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(seme.toUtf8())) << f.fileName().toStdString();
    }
    // Checks deletion and also cleans up, since removing the temporary folder doesn't touch the
    // keyring.
    attendi(archivio.cancella(chiave, true));
    EXPECT_EQ(attendi(archivio.leggi(chiave, true)), std::nullopt);
}

// Two wrappers share one archive and write the same key. The empty id leaves it as "config", while
// "k3x9q1" turns it into "g.k3x9q1.config".
TEST_F(Archivio, IlGruppoSenzaIdNonHaPrefisso)
{
    const ArchivioConPrefisso primo(archivio, QString());
    const ArchivioConPrefisso altro(archivio, QStringLiteral("k3x9q1"));
    attendi(primo.scrivi(QStringLiteral("config"), QStringLiteral("primo")));
    attendi(altro.scrivi(QStringLiteral("config"), QStringLiteral("altro")));
    // Read after both writes, so it also shows that the second group didn't overwrite the first.
    EXPECT_EQ(attendi(archivio.leggi(QStringLiteral("config"))), std::optional(QStringLiteral("primo")));
    EXPECT_EQ(contenuto(QStringLiteral("g_k3x9q1_config.json")), QByteArray("altro"));
    // The secret flag must pass through the wrapper, with the same prefix on the key.
    attendi(altro.scrivi(QStringLiteral("dispositivo_seme"), QStringLiteral("s"), true));
    EXPECT_EQ(attendi(archivio.leggi(QStringLiteral("g.k3x9q1.dispositivo_seme"), true)),
              std::optional(QStringLiteral("s")));
    attendi(altro.cancella(QStringLiteral("dispositivo_seme"), true));
}

// A key never written reads as an empty optional and can be deleted without an exception, in both
// stores, so callers needn't check for it first.
TEST_F(Archivio, CiòCheNonCèNonÈUnErrore)
{
    EXPECT_EQ(attendi(archivio.leggi(QStringLiteral("mai_scritto"))), std::nullopt);
    EXPECT_EQ(attendi(archivio.leggi(QStringLiteral("mai_scritto"), true)), std::nullopt);
    EXPECT_NO_THROW(attendi(archivio.cancella(QStringLiteral("mai_scritto"))));
    EXPECT_NO_THROW(attendi(archivio.cancella(QStringLiteral("mai_scritto"), true)));
}

} // namespace
