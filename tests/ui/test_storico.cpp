// The history's entries: one line and icon per "evento", the time below,
// and records of any shape shown without a crash.

#include "supporto/fuso_orario.h"
#include "ui/storico/modello_storico.h"
#include "ui/storico/vista_storico.h"

#include <gtest/gtest.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

Json record(const char* testo)
{
    return Json::parse(testo);
}

TEST(Storico, UnaRigaPerEvento)
{
    // Times are shown in local time, so the zone is held at UTC for the whole test; the 08:00
    // expected at the end depends on it.
    const FusoOrario utc("UTC");
    // One record with the icon name and first line expected from it. The texts hold characters
    // such as « and —, hence the conversion from UTF-8 when comparing.
    struct Caso
    {
        const char* record;
        const char* icona;
        const char* prima;
    };
    // Neighbouring rows differ in the optional fields. When "consegnata" is present it is shown in
    // place of "voce": "db" was asked for, "sito/db" is displayed. The outcome picks the icon of
    // an answer, and a withdrawal without a reason has no colon. A ledger record without "oggetto"
    // keeps both spaces around the gap, and an unknown event falls back to its own name with the
    // circle icon.
    const std::vector<Caso> casi{
        {R"({"evento":"richiesta","host":"pc","voce":"sito/db","motivo":"deploy"})", "domanda",
         "pc chiede «sito/db»: deploy"},
        {R"({"evento":"risposta","host":"pc","voce":"db","consegnata":"sito/db","esito":"approvata","modo":"una-volta","da":"Anna"})",
         "fatto", "«sito/db» per pc: approvata (una-volta) da Anna"},
        {R"({"evento":"risposta","host":"pc","voce":"sito/db","esito":"rifiutata","da":"Anna"})", "negato",
         "«sito/db» per pc: rifiutata da Anna"},
        {R"({"evento":"prelievo","host":"pc","voce":"sito/db","modo":"sessione-minuti"})", "lucchetto-aperto",
         "pc usa «sito/db» dal permesso (sessione-minuti)"},
        {R"({"evento":"prelievo","host":"pc","voce":"sito/db","modo":"token-minuti","motivo":"cron"})",
         "lucchetto-aperto", "pc usa «sito/db» dal permesso (token-minuti): cron"},
        {R"({"evento":"abbinamento","nome":"portatile","tipo":"host","per":"carlo@esempio.it","codice":"ABC-123"})",
         "collegamento", "chiede di abbinarsi: portatile (host di carlo@esempio.it, codice ABC-123)"},
        {R"({"evento":"abbinamento","nome":"telefono","tipo":"dispositivo","codice":"XYZ"})", "collegamento",
         "chiede di abbinarsi: telefono (dispositivo, codice XYZ)"},
        {R"({"evento":"proposta","host":"pc","azioni":["persona+","ambito+"],"motivo":"nuovo collega"})",
         "proposta", "Claude su pc propone: persona+, ambito+ — nuovo collega"},
        {R"({"evento":"proposta-esito","esito":"approvata","da":"Anna","nota":"ok"})", "elenco-fatto",
         "proposta approvata da Anna: ok"},
        {R"({"evento":"store","host":"pc","voce":"sito/api","raccolta":"Progetto sito","motivo":"nuova chiave"})",
         "salva", "pc vuole salvare «sito/api» in Progetto sito: nuova chiave"},
        {R"({"evento":"store-esito","voce":"sito/api","raccolta":"Progetto sito","esito":"salvata","da":"Anna"})",
         "fatto", "«sito/api» in Progetto sito: salvata da Anna"},
        {R"({"evento":"store-esito","voce":"sito/api","raccolta":"P","esito":"rifiutata","da":"Anna","nota":"no"})",
         "negato", "«sito/api» in P: rifiutata da Anna (no)"},
        {R"({"evento":"amend","host":"pc","voce":"sito/db","campi":["password","uri"],"motivo":"ruotata"})",
         "modifica", "pc vuole modificare «sito/db» (password, uri): ruotata"},
        {R"({"evento":"amend-esito","voce":"sito/db","esito":"salvata","da":"Anna"})", "fatto",
         "modifica di «sito/db»: salvata da Anna"},
        {R"({"evento":"registro","tipo":"persona+","oggetto":"bea@esempio.it","da":"Anna"})", "proposta",
         "persona+ bea@esempio.it da Anna"},
        {R"({"evento":"registro","tipo":"limite","da":"Anna"})", "proposta", "limite  da Anna"},
        {R"({"evento":"nuovo-evento"})", "cerchio", "nuovo-evento"},
    };
    for (const Caso& c : casi) {
        // The record is printed with each failure, as it is the only thing that tells which row of
        // the table broke; the remaining rows still run.
        const RigaStorico r = rigaStorico(record(c.record));
        EXPECT_EQ(r.icona, QString::fromUtf8(c.icona)) << c.record;
        EXPECT_EQ(r.prima, QString::fromUtf8(c.prima)) << c.record;
    }
    // 1800000000 seconds are 20833 whole days and 28800 seconds, that is eight hours into 15
    // January in UTC. The day and month have no leading zeros, the hour does.
    EXPECT_EQ(rigaStorico(record(R"({"evento":"richiesta","quando":1800000000})")).seconda,
              QStringLiteral("15/1 08:00"));
    // A fractional number of seconds is accepted as well, and the fraction does not push the time
    // forward.
    EXPECT_EQ(rigaStorico(record(R"({"evento":"richiesta","quando":1800000000.9})")).seconda,
              QStringLiteral("15/1 08:00"));
}

// Missing, null and wrongly typed fields read as absent; no shape of record fails.
TEST(Storico, CampiMancantiONulliODiAltroTipo)
{
    // Unlike the table above, this one also states the second line. It is empty in every row,
    // because no record here carries a usable time, so no time zone needs to be fixed.
    struct Caso
    {
        const char* record;
        const char* icona;
        const char* prima;
        const char* seconda;
    };
    // Known events keep their fixed wording around the empty fields, while anything that is not an
    // object, or has no text as its event, gives an empty line. An "esito" that is not text counts
    // as not approved, and a list keeps only its strings: of four "campi" just "uri" remains.
    // Times of 1e300 are out of range and left blank. In the last row the icon follows the raw
    // event name, which matches no known event, while the displayed name has lost its control
    // characters.
    const std::vector<Caso> casi{
        {R"({})", "cerchio", "", ""},
        {R"([])", "cerchio", "", ""},
        {R"(null)", "cerchio", "", ""},
        {R"("richiesta")", "cerchio", "", ""},
        {R"(42)", "cerchio", "", ""},
        {R"({"evento":7})", "cerchio", "", ""},
        {R"({"evento":null,"quando":"ieri"})", "cerchio", "", ""},
        {R"({"evento":"richiesta","host":null,"voce":{"a":1},"motivo":[1,2]})", "domanda",
         " chiede «»: ", ""},
        {R"({"evento":"risposta","esito":true,"modo":5,"da":{}})", "negato", "«» per :  da ", ""},
        {R"({"evento":"proposta","azioni":"persona+","motivo":null})", "proposta", "Claude su  propone:  — ",
         ""},
        {R"({"evento":"amend","campi":[1,"uri",null,{"x":"y"}]})", "modifica",
         " vuole modificare «» (uri): ", ""},
        {R"({"evento":"richiesta","quando":1e300})", "domanda", " chiede «»: ", ""},
        {R"({"evento":"richiesta","quando":-1e300})", "domanda", " chiede «»: ", ""},
        {R"({"evento":"richiesta","quando":true})", "domanda", " chiede «»: ", ""},
        {R"({"evento":"richiesta\u202e\u0007","host":"p\u200ec\nx"})", "cerchio", "richiesta", ""},
    };
    for (const Caso& c : casi) {
        const RigaStorico r = rigaStorico(record(c.record));
        EXPECT_EQ(r.icona, QString::fromUtf8(c.icona)) << c.record;
        EXPECT_EQ(r.prima, QString::fromUtf8(c.prima)) << c.record;
        EXPECT_EQ(r.seconda, QString::fromUtf8(c.seconda)) << c.record;
    }
    // A huge unsigned "quando" and the largest integers are still only numbers.
    for (const char* quando : {"18446744073709551615", "9223372036854775807", "-9223372036854775808"})
        EXPECT_NO_THROW(
            rigaStorico(record((std::string(R"({"evento":"x","quando":)") + quando + "}").c_str())));
}

// Newest first; the same records again leave the view alone.
TEST(Storico, IlPiuRecentePrima)
{
    ModelloStorico modello;
    EXPECT_EQ(modello.rowCount(), 0);
    // Given oldest first, as the model expects; row 0 must therefore be the last element, "due".
    // These event names are unknown ones, so each row's text is simply the name.
    const QList<Json> storico{record(R"({"evento":"uno"})"), record(R"({"evento":"due"})")};
    modello.imposta(storico);
    // An ASSERT, so that the rows are not read at all if they are not there.
    ASSERT_EQ(modello.rowCount(), 2);
    EXPECT_EQ(modello.index(0).data().toString(), QStringLiteral("due"));
    EXPECT_EQ(modello.index(1).data().toString(), QStringLiteral("uno"));
    int azzerato = 0;
    // Connected after the first filling, so the counter sees only what the later calls do.
    QObject::connect(&modello, &QAbstractItemModel::modelReset, [&azzerato] { ++azzerato; });
    // A reset makes a view drop its selection and current row, so an unchanged history must not
    // cause one.
    modello.imposta(storico);
    EXPECT_EQ(azzerato, 0);
    // One more record does reset the model, exactly once, and the newcomer at the end of the list
    // takes row 0.
    modello.imposta(storico + QList<Json>{record(R"({"evento":"tre"})")});
    EXPECT_EQ(azzerato, 1);
    EXPECT_EQ(modello.index(0).data().toString(), QStringLiteral("tre"));
}

} // namespace
