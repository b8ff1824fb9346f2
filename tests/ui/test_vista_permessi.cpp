// The permissions and limits as each viewer sees them, on a hand-signed
// ledger: who sees which grant, how each reads, the countdown, and the items
// of the limits list.

#include "core/proto/base64url.h"
#include "core/vault/voce.h"
#include "supporto/fuso_orario.h"
#include "supporto/stato_di_prova.h"
#include "ui/permessi/modello_limiti.h"
#include "ui/permessi/vista_permessi.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Fixture with two scopes, sito and blog, where carlo is added as a colleague on sito only. The
// tests rest on that contrast: annaE is shown things from both scopes, carloE only those tied to
// sito. Grants are entries applied to the ledger, and applica answers with an empty string when it
// accepts one, so each helper compares its result with QString().
class VistaDeiPermessi : public StatoDiProva
{
protected:
    const QString annaE = QStringLiteral("anna@esempio.it");
    const QString carloE = QStringLiteral("carlo@esempio.it");
    // Keys are picked by number: 2 and 3 here, 4 and 70 in the tests, 40 + ids for the grants.
    // They stay distinct as long as one test makes fewer than 30 grants; the thirtieth would reach
    // 70.
    Firmatario telefonoCarlo = chiave(2);
    Firmatario pcCarlo = chiave(3);
    // Shared by concedi and concediStore and raised before use, so the first grant of a test is
    // number 1. GoogleTest builds a new fixture for each test, so the count starts again.
    int ids = 0;

    void SetUp() override
    {
        // The base set-up has to come first, because the lines after it already sign as anna and
        // apply to the ledger.
        StatoDiProva::SetUp();
        for (const char* p : {"sito", "blog"})
            ASSERT_EQ(applica(r.ambito(anna, QString::fromLatin1(p))), QString());
        // Comes after the scopes, since carlo is tied to sito by name. Leaving blog out is what
        // makes his lists shorter than anna's.
        aggiungiCollega(carloE, telefonoCarlo, pcCarlo, {QStringLiteral("sito")});
    }

    // Signs a grant as da, applies it and returns its id. The expiry counts from T0, not from the
    // current clock, and std::nullopt leaves the grant without one. A refusal is reported with
    // EXPECT because GoogleTest's fatal assertions need a function that returns void.
    QString concedi(const Firmatario& da, const QString& voce, const QString& host, const QString& modo,
                    std::optional<qint64> minuti, const std::optional<QString>& firmaPub = std::nullopt)
    {
        // Eleven fixed bytes and the counter make 12 bytes, which base64url writes as 16
        // characters with no padding. The 'p' here and the 's' in concediStore keep the two kinds
        // of id apart.
        const QString id = b64u(QByteArray(11, 'p') + static_cast<char>(++ids));
        // Both branches have to be spelled as an optional, since a number and std::nullopt share
        // no common type. With minuti at 30 the expiry is T0 + 1800.
        const std::optional<qint64> scade = minuti ? std::optional<qint64>(T0 + *minuti * 60) : std::nullopt;
        EXPECT_EQ(applica(r.permesso(
                      da, r.datiPermesso(id, voce, host, modo, chiave(40 + ids).pub(), scade, firmaPub))),
                  QString())
            << voce.toStdString();
        return id;
    }

    // Makes a grant to store new items in a collection, signed by anna for carlo's computer and
    // lasting 30 minutes from T0.
    QString concediStore(const QString& raccolta)
    {
        const QString id = b64u(QByteArray(11, 's') + static_cast<char>(++ids));
        // The collection name goes where concedi puts the item name. The record is then turned
        // into a store grant, with an empty field list, before r.permesso signs it, so the
        // signature covers the changed values.
        Json record = r.datiPermesso(id, raccolta, pcCarlo.pub(), QStringLiteral("sessione-minuti"),
                                     chiave(40 + ids).pub(), T0 + 1800);
        record["tipo"] = "store";
        record["campi"] = Json::array();
        EXPECT_EQ(applica(r.permesso(anna, record)), QString());
        return id;
    }

    // Keeps the order of the view, so comparing the result checks the sorting as well as the
    // contents.
    static QStringList titoli(const QList<VocePermesso>& voci)
    {
        QStringList t;
        for (const VocePermesso& v : voci)
            t.append(v.titolo);
        return t;
    }
};

// Who sees what, in item order, and how each grant reads: the host, the
// mode with its expiry in local time, who granted it and why.
TEST_F(VistaDeiPermessi, OgnunoVedeCioCheApproverebbe)
{
    // The subtitles show local times, so the zone is fixed for the whole test. T0 + 1800 reads
    // 08:30 here, which puts T0 at 08:00 UTC; in another zone the expected texts would not match.
    const FusoOrario utc("UTC");
    const QString sessioneCarlo = concedi(telefonoCarlo, QStringLiteral("sito/db"), pcCarlo.pub(),
                                          QStringLiteral("sessione-minuti"), 30);
    // Has no expiry and belongs to blog, so it is the one grant that anna sees and carlo does not.
    concedi(anna, QStringLiteral("blog/api"), QStringLiteral("*"), QStringLiteral("sessione-sempre"),
            std::nullopt);
    // The extra public key is passed for this token grant alone; the session grants leave it out.
    concedi(anna, QStringLiteral("sito/smtp"), QStringLiteral("*"), QStringLiteral("token-sempre"),
            std::nullopt, chiave(70).pub());
    concediStore(QStringLiteral("Progetto sito"));

    const QString store = QStringLiteral("store in «Progetto sito» (voci nuove, senza un tocco a voce)");
    // The store line sorts by its collection, not by its visible title: "Progetto sito" starts
    // with P (0x50), ahead of the b (0x62) of blog/api, while the title "store in" would have come
    // last.
    EXPECT_EQ(titoli(permessiVisibili(stato, annaE)),
              (QStringList{store, QStringLiteral("blog/api"), QStringLiteral("sito/db"),
                           QStringLiteral("sito/smtp")}))
        << "code-unit order: capitals first";
    EXPECT_EQ(titoli(permessiVisibili(stato, carloE)),
              (QStringList{store, QStringLiteral("sito/db"), QStringLiteral("sito/smtp")}));
    // With no identity there is nobody to approve anything, so the list is empty although the
    // ledger holds four grants.
    EXPECT_TRUE(permessiVisibili(stato, std::nullopt).isEmpty());

    struct Atteso
    {
        QString titolo;
        QString icona;
        QString sottotitolo;
    };
    // The last line of each subtitle is the reason. Neither helper passes one, so it is the same
    // in all four.
    const std::vector<Atteso> attesi{
        {QStringLiteral("sito/db"), QStringLiteral("terminale"),
         QStringLiteral("workstation · una sessione, fino alle 08:30 del 15/1 · dato da carlo\ndeploy")},
        {QStringLiteral("blog/api"), QStringLiteral("terminale"),
         QStringLiteral("qualunque computer · una sessione, sempre · dato da Anna\ndeploy")},
        {QStringLiteral("sito/smtp"), QStringLiteral("chiave"),
         QStringLiteral("qualunque computer · chi ha il token, sempre · dato da Anna\ndeploy")},
        {store, QStringLiteral("salva"),
         QStringLiteral("workstation · una sessione, fino alle 08:30 del 15/1 · dato da Anna\ndeploy")},
    };
    const QList<VocePermesso> voci = permessiVisibili(stato, annaE);
    for (const Atteso& a : attesi) {
        SCOPED_TRACE(a.titolo.toStdString());
        // Looked up by title because this table is not in the order of the view, which is already
        // checked above.
        const auto it = std::find_if(voci.cbegin(), voci.cend(),
                                     [&a](const VocePermesso& v) { return v.titolo == a.titolo; });
        // Fatal, because the lines below dereference the iterator.
        ASSERT_NE(it, voci.cend());
        EXPECT_EQ(it->icona, a.icona);
        EXPECT_EQ(it->sottotitolo, a.sottotitolo);
    }
    // Position 2 in anna's order is sito/db, the grant whose id was kept.
    EXPECT_EQ(voci.at(2).id, sessioneCarlo);
    EXPECT_EQ(voci.at(2).scade, std::optional<qint64>(T0 + 1800));

    // Past its expiry a grant is no longer in force, so no longer listed.
    orologio->avanza(1801);
    // The clock has moved one second more than the 1800 that the sito/db and store grants last, so
    // both go. The token grant has no expiry and stays.
    EXPECT_EQ(titoli(permessiVisibili(stato, carloE)), QStringList{QStringLiteral("sito/smtp")});
}

// A computer the ledger gives no name is shown by its key's first 8
// characters. One that leaves the ledger takes its grants with it: they are
// no longer in force, so the view lists nothing for it, the others stay.
TEST_F(VistaDeiPermessi, ComputerSenzaNomeEFuoriDalRegistro)
{
    const FusoOrario utc("UTC");
    const Firmatario anonimo = chiave(4);
    // Holds only the key and the creation time. With no name in the entry, the view has to fall
    // back on the key.
    const Json senzaNome{{"pub", u8(anonimo.pub())}, {"creato", T0}};
    ASSERT_EQ(applica(r.firma(QStringLiteral("host+"), senzaNome, telefonoCarlo)), QString());
    concedi(telefonoCarlo, QStringLiteral("sito/db"), pcCarlo.pub(), QStringLiteral("sessione-minuti"), 30);
    concedi(telefonoCarlo, QStringLiteral("sito/smtp"), anonimo.pub(), QStringLiteral("sessione-minuti"), 30);

    for (const QString& chi : {annaE, carloE}) {
        SCOPED_TRACE(chi.toStdString());
        const QList<VocePermesso> voci = permessiVisibili(stato, chi);
        ASSERT_EQ(titoli(voci), (QStringList{QStringLiteral("sito/db"), QStringLiteral("sito/smtp")}));
        EXPECT_EQ(voci.at(1).sottotitolo,
                  anonimo.pub().left(8) +
                      QStringLiteral(" · una sessione, fino alle 08:30 del 15/1 · dato da carlo\ndeploy"));
    }

    // The clock has not moved, so sito/smtp can only disappear because its computer was removed.
    ASSERT_EQ(applica(r.hostMeno(telefonoCarlo, anonimo.pub())), QString());
    for (const QString& chi : {annaE, carloE})
        EXPECT_EQ(titoli(permessiVisibili(stato, chi)), QStringList{QStringLiteral("sito/db")})
            << chi.toStdString();
}

TEST(TempoRestante, ConteggioAllaRovescia)
{
    struct Caso
    {
        qint64 resta;
        const char* testo;
    };
    // The expiry is the first argument and the current time the second. Zero already counts as
    // expired. Under an hour the text is minutes and seconds, under a day hours and two-digit
    // minutes: 7500 s is 2 h and 300 s, so "2 h 05 min". From a day on only days and hours remain,
    // and the 59 s of the last case are dropped.
    for (const Caso& c : std::vector<Caso>{{-5, "scaduto"},
                                           {0, "scaduto"},
                                           {1, "ancora 0:01"},
                                           {299, "ancora 4:59"},
                                           {3599, "ancora 59:59"},
                                           {3600, "ancora 1 h 00 min"},
                                           {7500, "ancora 2 h 05 min"},
                                           {86399, "ancora 23 h 59 min"},
                                           {86400 * 3 + 3600 * 4 + 59, "ancora 3 g 4 h"}})
        EXPECT_EQ(tempoRestante(1000 + c.resta, 1000), QString::fromUtf8(c.testo)) << c.resta;
}

TEST(CorpoRevoca, TokenOSessione)
{
    // The flag is true for a token grant, whose text also advises changing the key. The session
    // text is checked by its opening words only.
    EXPECT_EQ(corpoRevoca(true),
              QStringLiteral("Da subito chi ha il token dovrà chiedere di nuovo. Per esserne "
                             "certi al 100% si cambia anche la chiave."));
    EXPECT_TRUE(corpoRevoca(false).startsWith(QStringLiteral("Da subito quella sessione dovrà")));
}

TEST(TestoLimite, SceltiNotiEAltri)
{
    struct Caso
    {
        const char* valore;
        const char* testo;
        bool noto;
    };
    // The first six are the values on offer. minuti:30 is well formed, so it gets a readable text
    // though it is not one of them. With a leading zero the value is shown as it stands. U+202E,
    // which reverses the direction of text on screen, is left out of what is shown.
    for (const Caso& c : std::vector<Caso>{{"una-volta", "solo una volta", true},
                                           {"minuti:15", "fino a 15 min", true},
                                           {"minuti:60", "fino a 1 ora", true},
                                           {"minuti:240", "fino a 4 ore", true},
                                           {"sessione-sempre", "sessione sempre", true},
                                           {"sempre", "tutto", true},
                                           {"minuti:30", "fino a 30 min", false},
                                           {"minuti:030", "minuti:030", false},
                                           {"strano\u202e", "strano", false}}) {
        EXPECT_EQ(testoLimite(QString::fromUtf8(c.valore)), QString::fromUtf8(c.testo)) << c.valore;
        EXPECT_EQ(limiteNoto(QString::fromUtf8(c.valore)), c.noto) << c.valore;
    }
}

// The union of the listed grants' items, the items with a limit and the
// unlocked vault's items, each only where this person could approve it.
TEST_F(VistaDeiPermessi, LeVociDeiLimiti)
{
    concedi(telefonoCarlo, QStringLiteral("sito/db"), pcCarlo.pub(), QStringLiteral("sessione-minuti"), 30);
    // Names a collection, not an item, so it must add no row to the limits.
    concediStore(QStringLiteral("Progetto sito"));
    ASSERT_EQ(applica(r.limite(anna, QStringLiteral("blog/api"), QStringLiteral("minuti:30"))), QString());
    ASSERT_EQ(applica(r.limite(anna, QStringLiteral("sito/ftp"), QStringLiteral("una-volta"))), QString());
    QList<Voce> vault;
    // sito/db is also in a grant, to show that an item from two sources gives one row. personale
    // has no scope, so only anna gets it.
    for (const char* nome : {"sito/smtp", "blog/feed", "personale", "sito/db"}) {
        Voce v;
        v.nome = QString::fromUtf8(nome);
        vault.append(v);
    }
    // The grants passed in are those already filtered for the same person. A null vault stands for
    // a locked one.
    const auto righe = [this](const QString& email, const QList<Voce>* v) {
        return righeLimiti(stato, email, permessiVisibili(stato, email), v);
    };
    const auto voci = [](const QList<RigaLimite>& righeLimite) {
        QStringList n;
        for (const RigaLimite& l : righeLimite)
            n.append(l.voce + u'=' + l.valore);
        return n.join(u' ');
    };
    // Rows come sorted by item, and an item without a limit in the ledger reads sempre.
    EXPECT_EQ(voci(righe(annaE, &vault)),
              QStringLiteral("blog/api=minuti:30 blog/feed=sempre personale=sempre sito/db=sempre "
                             "sito/ftp=una-volta sito/smtp=sempre"));
    EXPECT_EQ(voci(righe(carloE, &vault)),
              QStringLiteral("sito/db=sempre sito/ftp=una-volta sito/smtp=sempre"));
    // Locked: the grants' items and those with a limit only.
    EXPECT_EQ(voci(righe(carloE, nullptr)), QStringLiteral("sito/db=sempre sito/ftp=una-volta"));
    EXPECT_TRUE(righeLimiti(stato, std::nullopt, {}, &vault).isEmpty());
}

// Only a titolare's choice of one of the six, other than the current value,
// is announced; rows set again unchanged announce and reset nothing.
TEST(ModelloLimiti, SoloUnaSceltaDelTitolare)
{
    ModelloLimiti modello;
    QSignalSpy scelte(&modello, &ModelloLimiti::scelto);
    QSignalSpy azzerato(&modello, &QAbstractItemModel::modelReset);
    const QList<RigaLimite> righe{{QStringLiteral("sito/db"), QStringLiteral("minuti:30")},
                                  {QStringLiteral("sito/ftp"), QStringLiteral("sempre")}};
    modello.imposta(righe, false);
    // Taken once and used to the end. A model reset would invalidate it, so it depends on the
    // later imposta calls leaving the rows alone.
    const QModelIndex db = modello.index(0);
    EXPECT_FALSE(modello.flags(db) & Qt::ItemIsEditable);
    EXPECT_FALSE(modello.setData(db, QStringLiteral("minuti:15"), ModelloLimiti::Valore));
    EXPECT_EQ(db.data(ModelloLimiti::Testo).toString(), QStringLiteral("fino a 30 min"));

    modello.imposta(righe, true);
    for (int i = 0; i < 10; ++i)
        modello.imposta(righe, true);
    // Twelve calls and one reset, the first. Going from false to true changes only whether the
    // rows can be edited.
    EXPECT_EQ(azzerato.size(), 1) << "the same rows keep an open selector open";
    EXPECT_TRUE(modello.flags(db) & Qt::ItemIsEditable);
    EXPECT_FALSE(modello.setData(db, QStringLiteral("minuti:30"), ModelloLimiti::Valore)) << "not one of six";
    EXPECT_FALSE(modello.setData(modello.index(1), QStringLiteral("sempre"), ModelloLimiti::Valore))
        << "already so";
    EXPECT_TRUE(modello.setData(db, QStringLiteral("minuti:15"), ModelloLimiti::Valore));
    // Exactly one signal also proves that the three refused calls above announced nothing.
    ASSERT_EQ(scelte.size(), 1);
    EXPECT_EQ(scelte.at(0).at(0).toString(), QStringLiteral("sito/db"));
    EXPECT_EQ(scelte.at(0).at(1).toString(), QStringLiteral("minuti:15"));
    EXPECT_EQ(db.data(ModelloLimiti::Valore).toString(), QStringLiteral("minuti:30"))
        << "the ledger, not the click, changes the row";
}

} // namespace
