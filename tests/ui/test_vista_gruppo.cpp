// The group section as each viewer sees it, folded from a hand-signed ledger:
// who may remove or edit what, the descriptions, the order of projects,
// persons and keys, and outside "nome" values of any type.

#include "supporto/stato_di_prova.h"
#include "ui/gruppo/vista_gruppo.h"

#include <gtest/gtest.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Builds one ledger that the tests then look at as different viewers: four projects, Anna as
// owner, Carlo with a phone, a computer and a device named by a number, and Bea whose access has
// expired. Each test passes the shared state to vistaGruppo() and compares the entries it returns,
// without changing the ledger.
class VistaDelGruppo : public StatoDiProva
{
protected:
    Firmatario telefonoCarlo = chiave(2);
    Firmatario pcCarlo = chiave(3);
    Firmatario telefonoBea = chiave(4);
    Firmatario pcBea = chiave(5);
    Firmatario pcAnna = chiave(6);
    Firmatario numerato = chiave(7);

    void SetUp() override
    {
        StatoDiProva::SetUp();
        // The names are enrolled out of order, and two begin with a digit and an underscore, so
        // that the sorting test can tell code unit order from enrolment order. An empty string
        // from applica means the record was accepted.
        for (const char* p : {"sito", "blog", "_interno", "2fa"})
            ASSERT_EQ(applica(r.ambito(anna, QString::fromLatin1(p))), QString());
        aggiungiCollega(QStringLiteral("carlo@esempio.it"), telefonoCarlo, pcCarlo, {QStringLiteral("sito")});
        // Bea's access ends at T0 + 60, while Carlo's has no end. Her records are applied before
        // the clock moves by 120 seconds at the end of this function, so she enters the ledger
        // while still valid and is expired when the tests look.
        aggiungiCollega(QStringLiteral("bea@esempio.it"), telefonoBea, pcBea,
                        {QStringLiteral("blog"), QStringLiteral("sito")}, T0 + 60);
        ASSERT_EQ(applica(r.host(anna, pcAnna.pub())), QString());
        // A device named by a number: the ledger keeps "nome" as it came.
        ASSERT_EQ(applica(r.firma(QStringLiteral("dispositivo+"),
                                  {{"pub", u8(numerato.pub())},
                                   {"nome", 7},
                                   {"piattaforma", "linux"},
                                   {"persona", "carlo@esempio.it"},
                                   {"creato", T0}},
                                  anna)),
                  QString());
        // Bea's expiry passes.
        orologio->avanza(120);
    }

    // Returns a reference into the list passed in, so the list must outlive its use; a temporary
    // would not do.
    static const VoceGruppo& voce(const QList<VoceGruppo>& voci, const QString& chiave)
    {
        for (const VoceGruppo& v : voci)
            if (v.chiave == chiave)
                return v;
        // A missing key marks the test as failed but still returns something valid. Being static,
        // the empty entry can be returned by reference, and the remaining expectations go on.
        static const VoceGruppo nessuna;
        ADD_FAILURE() << "nessuna voce " << chiave.toStdString();
        return nessuna;
    }
};

// Who may remove and edit what, by viewer: an owner everything but
// themselves and this device; a colleague only their own keys, never this one.
TEST_F(VistaDelGruppo, CosaPuoFareChiGuarda)
{
    // One expected entry: the list it is in, its key, and whether the viewer may remove and edit
    // it.
    struct Atteso
    {
        const char* elenco;
        QString chiave;
        bool togli;
        bool modifica;
    };
    struct Caso
    {
        const char* chi;
        QString questo;
        // The person the viewer is in the ledger, apart from the device in use, which is given by
        // its key. It is optional because a viewer may match no person.
        std::optional<QString> mia;
        bool titolare;
        std::vector<Atteso> attesi;
    };
    const QString annaE = QStringLiteral("anna@esempio.it");
    const QString carloE = QStringLiteral("carlo@esempio.it");
    const QString beaE = QStringLiteral("bea@esempio.it");
    // In Carlo's view his phone is the device in use and cannot be removed, while the numbered one
    // is his too and can. In Anna's view her laptop is this device and stays, but her computer can
    // go. Editing is offered to the owner alone, and for colleagues, not for herself or for keys.
    const std::vector<Caso> casi = {
        {"titolare",
         anna.pub(),
         annaE,
         true,
         {{"progetti", QStringLiteral("sito"), true, false},
          {"persone", annaE, false, false},
          {"persone", carloE, true, true},
          {"persone", beaE, true, true},
          {"dispositivi", anna.pub(), false, false},
          {"dispositivi", telefonoCarlo.pub(), true, false},
          {"computer", pcAnna.pub(), true, false},
          {"computer", pcCarlo.pub(), true, false}}},
        {"collega",
         telefonoCarlo.pub(),
         carloE,
         false,
         {{"progetti", QStringLiteral("sito"), false, false},
          {"persone", annaE, false, false},
          {"persone", carloE, false, false},
          {"persone", beaE, false, false},
          {"dispositivi", anna.pub(), false, false},
          {"dispositivi", telefonoCarlo.pub(), false, false},
          {"dispositivi", numerato.pub(), true, false},
          {"dispositivi", telefonoBea.pub(), false, false},
          {"computer", pcAnna.pub(), false, false},
          {"computer", pcCarlo.pub(), true, false}}},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.chi);
        // Both viewers read the same state, so any difference comes from the three arguments: the
        // device, the person and the owner flag.
        const VistaGruppo v = vistaGruppo(stato, c.questo, c.mia, c.titolare);
        for (const Atteso& a : c.attesi) {
            SCOPED_TRACE(std::string(a.elenco) + " " + a.chiave.toStdString());
            const QString elenco = QString::fromLatin1(a.elenco);
            // Any name other than the first three selects the computers, so a misspelt list in the
            // table would be looked up there and reported as a missing entry.
            const QList<VoceGruppo>& voci = elenco == QLatin1String("progetti")      ? v.progetti
                                            : elenco == QLatin1String("persone")     ? v.persone
                                            : elenco == QLatin1String("dispositivi") ? v.dispositivi
                                                                                     : v.computer;
            EXPECT_EQ(voce(voci, a.chiave).togli, a.togli);
            EXPECT_EQ(voce(voci, a.chiave).modifica, a.modifica);
        }
    }
}

TEST_F(VistaDelGruppo, TestiEOrdine)
{
    const VistaGruppo v = vistaGruppo(stato, anna.pub(), QStringLiteral("anna@esempio.it"), true);
    EXPECT_EQ(v.titoloUtente, QStringLiteral("Tu: Anna"));
    EXPECT_EQ(v.sottotitoloUtente, QStringLiteral("titolare: approva tutte le chiavi"));
    EXPECT_EQ(v.iconaUtente, QStringLiteral("titolare"));
    EXPECT_EQ(v.codiceGruppo, protocollo.codiceAbbinamento(anna.pub()));

    // Projects by UTF-16 code unit, not by the locale ("_" before letters).
    QStringList progetti;
    for (const VoceGruppo& p : v.progetti)
        progetti << p.chiave;
    // By code unit "2" is 0x32, "_" is 0x5F and "b" is 0x62, which gives this order; a locale
    // might ignore the underscore and put "_interno" after "blog".
    EXPECT_EQ(progetti, (QStringList{QStringLiteral("2fa"), QStringLiteral("_interno"), QStringLiteral("blog"),
                                     QStringLiteral("sito")}));
    // Colleagues appear by the part of the address before the @. Bea is still named although her
    // access has expired.
    EXPECT_EQ(voce(v.progetti, QStringLiteral("sito")).sottotitolo,
              QStringLiteral("voci sito/… · raccolta «Progetto sito»\ncolleghi: carlo, bea"));
    EXPECT_EQ(voce(v.progetti, QStringLiteral("2fa")).sottotitolo,
              QStringLiteral("voci 2fa/… · raccolta «Progetto 2fa»\ncolleghi: nessuno"));

    // Titolari first; the user marked; an expired colleague still listed, and said so.
    EXPECT_EQ(v.persone.front().titolo, QStringLiteral("Anna (tu)"));
    const VoceGruppo& bea = voce(v.persone, QStringLiteral("bea@esempio.it"));
    // The expected date is made with the same function as the view, so the test does not depend on
    // the date format or the time zone.
    const QString fino = dataBreve(T0 + 60);
    EXPECT_EQ(bea.sottotitolo, QStringLiteral("bea@esempio.it\ncollega · progetti: blog, sito · fino al ") + fino +
                                   QStringLiteral(" · SCADUTO · dispositivi: 1"));
    // The two devices are the phone and the numbered one; his computer is not counted.
    EXPECT_EQ(voce(v.persone, QStringLiteral("carlo@esempio.it")).sottotitolo,
              QStringLiteral("carlo@esempio.it\ncollega · progetti: sito · dispositivi: 2"));

    // Keys grouped by owner in order of first appearance: Anna's, then Carlo's two, then Bea's.
    QStringList dispositivi;
    for (const VoceGruppo& d : v.dispositivi)
        dispositivi << d.chiave;
    // The numbered device was enrolled after Bea's phone but comes before it, because it joins the
    // group of Carlo, whose first key appeared earlier.
    EXPECT_EQ(dispositivi, (QStringList{anna.pub(), telefonoCarlo.pub(), numerato.pub(), telefonoBea.pub()}));
    EXPECT_EQ(voce(v.dispositivi, anna.pub()).titolo, QStringLiteral("portatile (questo)"));
    EXPECT_EQ(voce(v.dispositivi, numerato.pub()).titolo, QStringLiteral("7"));
    EXPECT_EQ(voce(v.dispositivi, telefonoCarlo.pub()).icona, QStringLiteral("telefono"));
    EXPECT_EQ(voce(v.dispositivi, telefonoCarlo.pub()).sottotitolo,
              QStringLiteral("di carlo · android · codice ") + protocollo.codiceAbbinamento(telefonoCarlo.pub()));
    EXPECT_EQ(voce(v.computer, pcAnna.pub()).sottotitolo,
              QStringLiteral("di Anna · può chiedere tutte le chiavi · codice ") +
                  protocollo.codiceAbbinamento(pcAnna.pub()));
    // The pairing code is cut off, since the part under test is the scope: a colleague's computer
    // is limited to his projects, while Anna's may ask for all the keys.
    EXPECT_EQ(voce(v.computer, pcCarlo.pub()).sottotitolo.section(QStringLiteral(" · codice"), 0, 0),
              QStringLiteral("di carlo · solo i suoi progetti"));
}

// Bea, expired, looks at her own device: the ledger no longer names her.
TEST_F(VistaDelGruppo, LaPersonaScadutaSiVedeComeAssente)
{
    // An expired person is passed as nullopt, with the device still known by its key.
    const VistaGruppo v = vistaGruppo(stato, telefonoBea.pub(), std::nullopt, false);
    EXPECT_EQ(v.titoloUtente, QStringLiteral("Tu: ?"));
    EXPECT_EQ(v.sottotitoloUtente, QStringLiteral("persona non ancora nel registro"));
    EXPECT_FALSE(voce(v.dispositivi, telefonoBea.pub()).togli);
    // Her computer is not the device in use, so the refusal can come just from her no longer
    // owning it. For the phone above, either reason would be enough.
    EXPECT_FALSE(voce(v.computer, pcBea.pub()).togli) << "an expired person owns nothing any more";
}

// A genesis that names no person: its device belongs to the placeholder
// owner; a record naming nobody at all would show its owner as "?".
TEST(VistaDelGruppoSenzaPersona, IlProprietarioSconosciuto)
{
    // The clock and the genesis share one instant, and the fixture is not used because its ledger
    // already names Anna.
    auto orologio = std::make_shared<OrologioManuale>(1'800'000'000);
    const Protocollo protocollo{orologio};
    const Registro r{protocollo, 1'800'000'000};
    const Firmatario anna = chiave(1);
    Stato stato{protocollo};
    stato.applica(r.genesi(anna, std::nullopt));
    // "titolare" is the name given to the owner when the genesis has none, so the viewer is passed
    // under that same name to count as the device's owner.
    const VistaGruppo v = vistaGruppo(stato, anna.pub(), QStringLiteral("titolare"), true);
    ASSERT_EQ(v.dispositivi.size(), 1);
    // The description is split at the dots: piece 0 is the owner, piece 1 the platform and piece 2
    // the code, so this reads just the platform.
    EXPECT_EQ(v.dispositivi.front().sottotitolo.section(QStringLiteral(" · "), 1, 1), QStringLiteral("linux"));
    EXPECT_FALSE(v.dispositivi.front().togli) << "this device";
    EXPECT_EQ(nomeDiPersona(stato, QString()), QStringLiteral("?"));
    // An address that the ledger does not know is shown as it is; the question mark is kept for an
    // empty one.
    EXPECT_EQ(nomeDiPersona(stato, QStringLiteral("tolto@esempio.it")), QStringLiteral("tolto@esempio.it"));
}

TEST(TestoNome, OgniTipo)
{
    // Strings and numbers give text; null, arrays, objects and booleans give an empty string. In
    // the last pair the right-to-left override U+202E is dropped and the line break becomes a
    // space, so a name cannot reorder or split the line it is shown in.
    const std::pair<Json, QString> casi[] = {
        {Json("Anna"), QStringLiteral("Anna")},
        {Json(42), QStringLiteral("42")},
        {Json(1.5), QStringLiteral("1.5")},
        {Json(nullptr), QString()},
        {Json::array({"x"}), QString()},
        {Json{{"a", 1}}, QString()},
        {Json(true), QString()},
        {Json("a\u202Eb\nc"), QStringLiteral("ab c")},
    };
    // The JSON text is added to a failure because the pairs have no names of their own.
    for (const auto& [nome, atteso] : casi)
        EXPECT_EQ(testoNome(nome), atteso) << nome.dump();
}

} // namespace
