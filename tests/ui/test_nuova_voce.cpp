// The new-item form's rules without widgets: the project a collection stands
// for, the composed name, and which problem keeps the form from saving.

#include "ui/chiavi/nuova_voce.h"

#include <gtest/gtest.h>

using namespace serrapasso;

namespace {

// Checks the plain functions behind the new-item form by filling a ModuloNuova and comparing what
// comes out. The collection yields a project, the project prefixes the composed name, and that
// name is what problemaNuova holds against the existing ones. Once nothing is wrong, esitoNuova
// turns the same form into the item to save, trimming some fields and leaving the secret as typed.
TEST(NuovaVoce, ProgettoDallaRaccolta)
{
    // The word must stand whole and be followed by a name: "Progetto" alone and "Progettone x"
    // give no project. Case and surrounding space do not count, and each inner run of spaces
    // becomes one dash, so "Alfa   Beta" ends as "alfa-beta".
    const std::pair<QString, std::optional<QString>> casi[] = {
        {QStringLiteral("Progetto sito"), QStringLiteral("sito")},
        {QStringLiteral("Progetto Alfa Beta"), QStringLiteral("alfa-beta")},
        {QStringLiteral("  PROGETTO \t Alfa   Beta  "), QStringLiteral("alfa-beta")},
        {QStringLiteral("Progetto"), std::nullopt},
        {QStringLiteral("Progettone x"), std::nullopt},
        {QStringLiteral("Inbox"), std::nullopt},
    };
    for (const auto& [raccolta, atteso] : casi)
        EXPECT_EQ(progettoDellaRaccolta(raccolta), atteso) << raccolta.toStdString();

    // tipo is left unset here, and the name below shows its default, "chiave API".
    ModuloNuova m;
    m.raccolta = QStringLiteral("Progetto Alfa Beta");
    m.servizio = QStringLiteral("Stripe");
    m.uso = QStringLiteral("del negozio");
    m.doveGira = QStringLiteral("produzione");
    EXPECT_EQ(nomeComposto(m), QStringLiteral("alfa-beta/Stripe — chiave API del negozio · produzione"));
    // Without a project the name loses the slash along with the prefix.
    m.raccolta = QStringLiteral("Inbox");
    EXPECT_EQ(nomeComposto(m), QStringLiteral("Stripe — chiave API del negozio · produzione"));
}

// The first rule that applies wins, in the order the person reads them.
TEST(NuovaVoce, OrdineDeiProblemi)
{
    // The part after " · " differs from what the form below composes, yet the two still collide:
    // the handle is the lower-cased name without that part.
    const QStringList esistenti{QStringLiteral("sito/Stripe — chiave API · vecchia")};
    struct Caso
    {
        const char* cosa;
        QString tipo, servizio, aCosaServe;
        std::optional<QString> problema;
    };
    // With both texts missing the service is asked for first. An env needs no service, so its
    // first problem is the purpose, and a purpose made of spaces counts as missing.
    const Caso casi[] = {
        {"niente", QStringLiteral("chiave API"), {}, {}, QStringLiteral("scrivi il servizio")},
        {"env senza servizio",
         QStringLiteral("env"),
         {},
         {},
         QStringLiteral("scrivi a cosa serve: chi approva lo legge nella notifica")},
        {"env senza servizio, con lo scopo",
         QStringLiteral("env"),
         {},
         QStringLiteral("il sito"),
         std::nullopt},
        {"servizio ma non lo scopo", QStringLiteral("token"), QStringLiteral("GitHub"), QStringLiteral("  "),
         QStringLiteral("scrivi a cosa serve: chi approva lo legge nella notifica")},
        {"nome vietato", QStringLiteral("token"), QStringLiteral("a:b"), QStringLiteral("x"),
         QStringLiteral("«:» nel nome: le ricerche con i due punti non trovano niente")},
        {"handle in uso", QStringLiteral("chiave API"), QStringLiteral("Stripe"), QStringLiteral("x"),
         QStringLiteral("«sito/stripe — chiave api» esiste già")},
        {"tutto a posto", QStringLiteral("chiave API"), QStringLiteral("OpenRouter"), QStringLiteral("x"),
         std::nullopt},
    };
    // The collection is the same for each case, so the handle begins with "sito/" and can meet the
    // existing item.
    for (const Caso& c : casi) {
        ModuloNuova m;
        m.raccolta = QStringLiteral("Progetto sito");
        m.tipo = c.tipo;
        m.servizio = c.servizio;
        m.aCosaServe = c.aCosaServe;
        EXPECT_EQ(problemaNuova(m, esistenti), c.problema) << c.cosa;
    }
}

TEST(NuovaVoce, EsitoDelModulo)
{
    ModuloNuova m;
    m.raccolta = QStringLiteral("Progetto sito");
    m.servizio = QStringLiteral("Stripe");
    m.aCosaServe = QStringLiteral("incassi");
    m.doveSiCambia = QStringLiteral("  https://dashboard.stripe.com  ");
    // Only spaces: it must come out as no user at all, not as an empty one.
    m.utente = QStringLiteral("  ");
    NuovaVoce n = esitoNuova(m);
    EXPECT_EQ(n.raccolta, QStringLiteral("Progetto sito"));
    EXPECT_EQ(n.valore, std::nullopt) << "no value: a secure note";
    EXPECT_EQ(n.utente, std::nullopt);
    EXPECT_EQ(n.indirizzo, std::optional<QString>(QStringLiteral("https://dashboard.stripe.com")));
    // The purpose comes first and the place to rotate the key on the next line. Only the start is
    // compared, so lines after these may change freely.
    EXPECT_TRUE(n.note.startsWith(QStringLiteral("incassi\nSi ruota: https://dashboard.stripe.com")));
    // Spaces can be part of a secret, so this field is not trimmed as the address is.
    m.valore = QStringLiteral(" sk 1 ");
    EXPECT_EQ(esitoNuova(m).valore, std::optional<QString>(QStringLiteral(" sk 1 "))) << "as typed";
    EXPECT_EQ(tipiDiVoce().size(), 11);
    // The order of the list matters as well as its size: the first and last entries are pinned.
    EXPECT_EQ(tipiDiVoce().front(), QStringLiteral("env"));
    EXPECT_EQ(tipiDiVoce().back(), QStringLiteral("segreto"));
}

} // namespace
