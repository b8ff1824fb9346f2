/*
 * Follows the vault's chain of keys on fixed vectors: password and salt give the master key, which
 * is stretched into an encryption half and a MAC half; these open the user key, and that opens the
 * RSA private key. Organisation keys are then opened with RSA. Where encryption is random there is
 * no fixed answer, so the tests go there and back instead. Refusals are compared by their exact
 * message, so changing the wording of an error breaks these tests.
 */
#include "core/vault/cifrario.h"
#include "core/vault/errore_vault.h"
#include "supporto/rifiuto.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace serrapasso;

namespace {

QByteArray b64(const char* testo)
{
    return QByteArray::fromBase64(QByteArray(testo));
}

// Takes ints because values above 127, such as 226, would be a narrowing error in a braced list of
// signed chars.
QByteArray elenco(std::initializer_list<int> byte)
{
    QByteArray b;
    for (const int x : byte)
        b.append(static_cast<char>(x));
    return b;
}

// The folder is a string literal defined at build time and joined to the slash by the compiler.
// Trimming removes a final newline, which is not part of the data. A file that cannot be opened
// marks the test as failed and yields empty bytes, so the caller still runs on.
QByteArray leggi(const char* nome)
{
    QFile f(QStringLiteral(SERRAPASSO_DATI_VAULT "/") + QLatin1String(nome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << nome;
    return f.readAll().trimmed();
}

// The message of the ErroreVault that f raises, or "" when it raises none.
template <typename F> QString rifiuto(F&& f)
{
    return prova::rifiuto<ErroreVault>(std::forward<F>(f));
}

TEST(Pbkdf2, VettoriPubblicati)
{
    struct Caso
    {
        const char* password;
        const char* sale;
        int giri;
        QByteArray atteso;
    };
    // The last two vectors have characters outside ASCII in the password or the salt. They match
    // only if both are hashed as UTF-8.
    const std::vector<Caso> casi{
        {"67t9b5g67$%Dh89n", "test_key", 10000,
         elenco({31,  79,  104, 226, 150, 71,  177, 90, 194, 80,  172, 209, 17, 129, 132, 81,
                 138, 167, 69,  167, 254, 149, 2,   27, 39,  197, 64,  42,  22, 195, 86,  75})},
        {"password", "user@example.com", 5000, b64("pj6tvx/PVXduYF7mHimkfB+nkEG8ygyHeGkWmOrly9S=")},
        {"pǻssword", "üser@example.com", 5000, b64("yqvoFXgMRmHR3QPYr5pyR4uVuoHkltv9aHUP63p8n7I=")},
        {"😀password🙏", "user@example.com", 5000, b64("ZduZjal5loPmN3MPa0cDcJg4dIvpNrD9bi+VrXF1f0e=")},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(masterKey(QString::fromUtf8(c.password), QString::fromUtf8(c.sale), c.giri), c.atteso)
            << c.password;
}

TEST(Stretch, EncPoiMac)
{
    // Same input as the first PBKDF2 vector, so a failure here with that one passing points at the
    // stretching.
    const QByteArray master =
        masterKey(QStringLiteral("67t9b5g67$%Dh89n"), QStringLiteral("test_key"), 10000);
    const QByteArray chiave = stretch(master);
    // The order of the halves matters: bytes 0 to 31 encrypt and bytes 32 to 63 authenticate.
    // Swapped, no existing vault data would open.
    EXPECT_EQ(chiave.left(32),
              elenco({111, 31,  178, 45,  238, 152, 37,  114, 143, 215, 124, 83,  135, 173, 195, 23,
                      142, 134, 120, 249, 61,  132, 163, 182, 113, 197, 189, 204, 188, 21,  237, 96}));
    EXPECT_EQ(chiave.mid(32),
              elenco({221, 127, 206, 234, 101, 27,  202, 38, 86,  52, 34, 28, 78,  28,  185, 16,
                      48,  61,  127, 166, 209, 247, 194, 87, 232, 26, 48, 85, 193, 249, 179, 155}));
    // The HKDF expansion on its own, with a label of its own, apart from the two that stretch
    // uses.
    EXPECT_EQ(_hkdfExpand32(b64("F5h4KdYQnIVH4rKH0P9CZb1GrR4n16/sJrS0PsQEn0Y="), "info"),
              b64("BnIqJlfnHm0e/2iB/15cbHyR19ARPIcWRp4oNS22CD8="));
}

TEST(MasterPasswordHash, SaleNormalizzato)
{
    const QString password = QStringLiteral("asdfasdf");
    EXPECT_EQ(masterPasswordHash(masterKey(password, QStringLiteral("test_salt"), 100000), password),
              QStringLiteral("ZF6HjxUTSyBHsC+HXSOhZoXN+UuMnygV5YkWXCY4VmM="));
    // Capitals and a leading space in the address must not change the hash, or the same person
    // would be refused for typing the address differently.
    for (const char* email : {"test@bitwarden.com", "TEST@bitwarden.com", " test@bitwarden.com"})
        EXPECT_EQ(masterPasswordHash(masterKey(password, QLatin1String(email), 100000), password),
                  QStringLiteral("wmyadRMyBZOH7P/a/ucTCbSghKgdzDpPqUnu/DAVtSw="))
            << email;
}

TEST(CatenaDiSblocco, DallaPasswordAllaChiavePrivata)
{
    const QByteArray master =
        masterKey(QStringLiteral("asdfasdfasdf"), QStringLiteral("test@bitwarden.com"), 100000);
    // The literal is cut only to fit the line width; the compiler joins the pieces, and the real
    // separators are the two bars inside it.
    const QByteArray utente =
        dec2(QStringLiteral(
                 "2.u2HDQ/"
                 "nH2J7f5tYHctZx6Q==|NnUKODz8TPycWJA5svexe1wJIz2VexvLbZh2RDfhj5VI3wP8ZkR0Vicvdv7oJRyLI1GyaZ"
                 "DBCf9CTBunRTYUk39DbZl42Rb+Xmzds02EQhc=|rwuo5wgqvTJf3rgwOUfabUyzqhguMYb3sGBjOYqjevc="),
             stretch(master));
    EXPECT_EQ(
        utente,
        b64("w2LO+nwV4oxwswVYCxlOfRUseXfvU03VzvKQHrqeklPgiMZrspUe6sOBToCnDn9Ay0tuCBn8ykVVRb7PWhub2Q=="));
    // The user key just recovered is used as it is, without stretching: it already has both
    // halves.
    const QByteArray der = dec2(QString::fromLatin1(leggi("user_private_key_enc2.txt")), utente);
    // The exact length shows that the padding was removed correctly, before the key itself is
    // parsed.
    EXPECT_EQ(der.size(), 1217);
    EXPECT_NO_THROW(chiavePrivataPkcs8(der));
}

TEST(Dec2, VettoriEAlterazioni)
{
    const QByteArray chiave =
        b64("87OtUxruEdWbBBltgpTWDvfEN2SkB47dlsolBL9VTzQPCb5Y2lssAf6IsX4sbLrCHnsefRg8Ytl/mO448St8vg==");
    const std::vector<std::pair<const char*, const char*>> vettori{
        {"2.eqcWQjGiNAVqUAf5RJvRFQ==|YM9+btP60yWBbVssawdeAA==|BZLLWJoD8ADuc38jbxQssJhiUkQBe8ch62jpY/AUwDM=",
         "Test Bank"},
        {"2.Ug7T5mTCpdFFnRJ/lA3rxg==|P0fXXwA5TwoM7KNi9Pb0Tw==|EGrQpm9ijZLfS1DIhgeCObmi2hjSN7xRjmhv43BdFhY=",
         "1234567890"},
        {"2.QV8nLQgAA9rrGyA49kzqCw==|LjZxJYUTzRogkMRb+vTns11yMuGXPvWVIvDN+Bqz074=|"
         "6AFItuC2kJolnXY6e02MtDd3Q6kD8+i/"
         "Pkrep8djqnw=",
         "US12345678901234567890"},
    };
    const QString macSbagliato = QStringLiteral("MAC non valido: chiave sbagliata o dato alterato");
    for (const auto& [cifrato, chiaro] : vettori) {
        const QString testo = QLatin1String(cifrato);
        EXPECT_EQ(dec2(testo, chiave), QByteArray(chiaro));
        // Every altered byte of IV, ciphertext or MAC fails on the MAC, never on padding.
        const QStringList parti = testo.mid(2).split(u'|');
        for (int parte = 0; parte < 3; ++parte) {
            QByteArray bytes = QByteArray::fromBase64(parti[parte].toLatin1());
            // Flips the lowest bit of one byte at a time. The first vector has 16 + 16 + 32 bytes,
            // so it gives 64 altered texts. If any of them failed on padding, its message would
            // differ from the MAC one.
            for (qsizetype i = 0; i < bytes.size(); ++i) {
                QByteArray alterati = bytes;
                alterati[i] = static_cast<char>(alterati[i] ^ 0x01);
                QStringList nuove = parti;
                nuove[parte] = QString::fromLatin1(alterati.toBase64());
                EXPECT_EQ(rifiuto([&] { dec2(QStringLiteral("2.") + nuove.join(u'|'), chiave); }),
                          macSbagliato);
            }
        }
    }
    // A wrong key of the right length gives the same message as altered data, as the two cannot be
    // told apart. This call goes through the byte-view form of dec2, the loop through the QString
    // one.
    EXPECT_EQ(rifiuto([&] { dec2(QByteArrayView(vettori[0].first), QByteArray(64, 'x')); }), macSbagliato);
}

TEST(Dec2, FormeNonGestite)
{
    const QByteArray chiave(64, 'k');
    // The type is whatever precedes the dot, and the whole text when there is none; it is judged
    // before the rest. Type 2 then needs exactly three parts, so both two and four are malformed.
    const std::vector<std::pair<const char*, const char*>> casi{
        {"0.abc|def", "EncString di tipo 0 non gestito"},
        {"senzapunto", "EncString di tipo senzapunto non gestito"},
        {"2.a|b", "EncString malformata"},
        {"2.a|b|c|d", "EncString malformata"},
    };
    for (const auto& [testo, messaggio] : casi)
        EXPECT_EQ(rifiuto([&] { dec2(QByteArrayView(testo), chiave); }), QString::fromUtf8(messaggio))
            << testo;
}

TEST(Enc2, AndataERitorno)
{
    const QByteArray chiave(64, 'k');
    const QString testo = QStringLiteral("però ☃");
    const QString a = enc2(testo, chiave);
    EXPECT_NE(a, enc2(testo, chiave)); // a fresh IV each time
    EXPECT_TRUE(a.startsWith(QLatin1String("2.")));
    EXPECT_EQ(testoDelVault(dec2(a, chiave)), testo);
    // 0xFF and 0xFE occur nowhere in valid UTF-8. Such data has to be refused, not filled with
    // replacement characters that a later save would write back.
    EXPECT_EQ(rifiuto([&] { testoDelVault(QByteArray("\xff\xfe")); }),
              QStringLiteral("dato del vault non in UTF-8"));
}

TEST(Rsa, VettoriOaepSha1ESha256)
{
    // One private key opens both texts below, which hold the same plaintext. Type 4 means OAEP
    // with SHA-1 and type 3 OAEP with SHA-256, so the leading digit alone selects the hash.
    const ChiavePrivataRsa chiave =
        chiavePrivataPkcs8(QByteArray::fromBase64(leggi("rsa_pkcs8_private_key.b64")));
    const char* tipo4 = "4.ZheRb3PCfAunyFdQYPfyrFqpuvmln9H9w5nDjt88i5A7ug1XE0LJdQHCIYJl0YOZ1gCOGkhFu/"
                        "CRY2StiLmT3iRKrrVBbC1+qRMjNNyDvRcFi"
                        "91LWsmRXhONVSPjywzrJJXglsztDqGkLO93dKXNhuKpcmtBLsvgkphk/aFvxbaOvJ/FHdK/iV0dMGNhc/"
                        "9tbys8laTdwBlI5xIChpRcrfH+XpSF"
                        "M88+Bu03uK67N9G6eU1UmET+pISJwJvMuIDMqH+qkT7OOzgL3t6I0H2LDj+"
                        "CnsumnQmDsvQzDiNfTR0IgjpoE9YH2LvPXVP2wVUkiTwXD9cG/E7"
                        "XeoiduHyHjw==";
    const char* tipo3 = "3.YFqzW9LL/uLjCnl0RRLtndzGJ1FV27mcwQwGjfJPOVrgCX9nJSUYCCDd0iTIyOZ/"
                        "zRxG47b6L1Z3qgkEfcxjmrSBq60gijc3E2TBMAg7OCLVc"
                        "jORZ+"
                        "i1sOVOudmOPWro6uA8refMrg4lqbieDlbLMzjVEwxfi5WpcL876cD0vYyRwvLO3bzFrsE7x33HHHtZeOPW79"
                        "RqMn5efsB5Dj9wVheC9Ix9"
                        "AYDjbo+rjg9qR6guwKmS7k2MSaIQlrDR7yu8LP+ePtiSjx+gszJV5jQGfcx60dtiLQzLS/"
                        "mUD+RmU7B950Bpx0H7x56lT5yXZbWK5YkoP6qd8B8"
                        "D2aKbP68Ywg==";
    EXPECT_EQ(decRsa(QLatin1String(tipo4), chiave), QByteArray("EncryptMe!"));
    EXPECT_EQ(decRsa(QLatin1String(tipo3), chiave), QByteArray("EncryptMe!"));
    // Type 6 is type 4 with a MAC part that is not checked.
    EXPECT_EQ(decRsa(QStringLiteral("6") + QLatin1String(tipo4).mid(1) + QStringLiteral("|ignorato"), chiave),
              QByteArray("EncryptMe!"));
    // Type 3 read as SHA-1 does not open.
    EXPECT_EQ(rifiuto([&] { decRsa(QStringLiteral("4") + QLatin1String(tipo3).mid(1), chiave); }),
              QStringLiteral("chiave dell'organizzazione non decifrabile"));
    // The type is checked first, so this gets its own message and not the one for a key that does
    // not decrypt.
    EXPECT_EQ(rifiuto([&] { decRsa(QStringLiteral("2.abc"), chiave); }),
              QStringLiteral("EncString RSA di tipo 2 non gestito"));
    EXPECT_EQ(rifiuto([&] { chiavePrivataPkcs8(QByteArray("non una chiave")); }),
              QStringLiteral("chiave privata del vault non leggibile"));
}

TEST(Rsa, CifraturaPerIlVaultDiProva)
{
    const ChiavePrivataRsa chiave = nuovaChiaveRsa();
    const QByteArray org(64, 'o');
    // The private key also goes out to PKCS#8 and back before it is used, so one line covers the
    // export, the import and both RSA directions. Encryption uses the public half alone.
    EXPECT_EQ(decRsa(encRsa(org, pubblicaDi(chiave)), chiavePrivataPkcs8(pkcs8Di(chiave))), org);
}

TEST(Uguali, TempoCostanteMaGiusto)
{
    EXPECT_TRUE(_uguali("abc", "abc"));
    EXPECT_FALSE(_uguali("abc", "abd"));
    // A common prefix is not enough: different lengths are unequal.
    EXPECT_FALSE(_uguali("abc", "ab"));
    EXPECT_TRUE(_uguali("", ""));
}

} // namespace
