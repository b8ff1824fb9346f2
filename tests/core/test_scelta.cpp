/*
 * Tests the choices a person can give to a request: how they are worded, which ones notifications
 * offer, and whether a choice is allowed for a given request. A Scelta pairs a mode with optional
 * minutes. Labels and table lookups depend on the choice alone, while ammessa also weighs the
 * facts of the request, such as an error, the fields asked for and the limit in force on arrival.
 */
#include "core/stato/scelta.h"
#include "supporto/rifiuto.h"

#include <gtest/gtest.h>

using namespace serrapasso;
using prova::m;

namespace {

TEST(Scelta, Etichette)
{
    // The minutes are printed as given, not turned into hours or days: 1440 stays "1440 min".
    const std::vector<std::pair<Scelta, const char*>> casi{
        {{QStringLiteral("una-volta"), std::nullopt}, "una volta"},
        {{QStringLiteral("sessione-minuti"), 15}, "15 min a questa sessione"},
        {{QStringLiteral("sessione-sempre"), std::nullopt}, "sempre a questa sessione"},
        {{QStringLiteral("token-minuti"), 1440}, "1440 min con token"},
        {{QStringLiteral("token-sempre"), std::nullopt}, "sempre con token"},
        {{QStringLiteral("rifiuta"), std::nullopt}, "rifiutata"},
    };
    for (const auto& [scelta, attesa] : casi)
        EXPECT_EQ(scelta.etichetta(), m(attesa));
}

// Notification labels do convert the minutes: 240 / 60 = 4 hours, and 21600 / 1440 = 15 days. An
// id missing from the table, such as "sessione-45", gives a null pointer, so callers must check
// before using the result.
TEST(Scelta, TabellaDelleNotifiche)
{
    const SceltaNotifica* s = sceltaNotifica(u"sessione-240");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->etichetta, m("4 ore · questa sessione"));
    EXPECT_EQ(s->scelta, (Scelta{QStringLiteral("sessione-minuti"), 240}));
    EXPECT_EQ(sceltaNotifica(u"token-21600")->etichetta, m("15 giorni · con token"));
    EXPECT_EQ(sceltaNotifica(u"token-sempre")->scelta,
              (Scelta{QStringLiteral("token-sempre"), std::nullopt}));
    EXPECT_EQ(scelteNotifica().front().id, QLatin1String("una-volta"));
    EXPECT_FALSE(sceltaNotifica(u"sessione-45"));
}

TEST(Scelta, AmmessaSecondoIFattiDellaRichiesta)
{
    const qint64 ora = 1'800'000'000;
    // The base request has no error and no limit. Each variant copies it and changes one fact, so
    // a different answer can be traced to that fact.
    const FattiRichiesta libera{std::nullopt, std::nullopt, {QStringLiteral("password")}, ora};
    FattiRichiesta conErrore = libera;
    conErrore.errore = QStringLiteral("voce non trovata");
    FattiRichiesta totp = libera;
    totp.campi.append(QStringLiteral("totp"));
    FattiRichiesta unOra = libera;
    unOra.limiteAllArrivo = QStringLiteral("minuti:60");
    FattiRichiesta unaVolta = libera;
    unaVolta.limiteAllArrivo = QStringLiteral("una-volta");

    // The facts are held by reference, so the local variants above must outlive the table.
    struct Caso
    {
        const char* nome;
        Scelta scelta;
        const FattiRichiesta& fatti;
        bool atteso;
    };
    // With a limit of 60 minutes, 60 is still allowed, while 240 and "sempre" are not. A one-time
    // code may go to a session but not to a token. Unknown modes and timed modes without minutes
    // are refused even when nothing else limits the request.
    const std::vector<Caso> casi{
        {"rifiuto sempre", {QStringLiteral("rifiuta"), std::nullopt}, conErrore, true},
        {"errore: nient'altro", {QStringLiteral("una-volta"), std::nullopt}, conErrore, false},
        {"libera", {QStringLiteral("token-sempre"), std::nullopt}, libera, true},
        {"totp mai a un token", {QStringLiteral("token-minuti"), 60}, totp, false},
        {"totp una volta", {QStringLiteral("una-volta"), std::nullopt}, totp, true},
        {"totp alla sessione", {QStringLiteral("sessione-minuti"), 60}, totp, true},
        {"entro un'ora", {QStringLiteral("sessione-minuti"), 60}, unOra, true},
        {"oltre un'ora", {QStringLiteral("sessione-minuti"), 240}, unOra, false},
        {"sempre oltre un'ora", {QStringLiteral("sessione-sempre"), std::nullopt}, unOra, false},
        {"solo una volta", {QStringLiteral("una-volta"), std::nullopt}, unaVolta, true},
        {"non a tempo se una volta", {QStringLiteral("sessione-minuti"), 15}, unaVolta, false},
        {"modo sconosciuto", {QStringLiteral("per-sempre"), std::nullopt}, libera, false},
        {"a tempo senza minuti", {QStringLiteral("sessione-minuti"), std::nullopt}, libera, false},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(ammessa(c.scelta, c.fatti), c.atteso) << c.nome;
}

} // namespace
