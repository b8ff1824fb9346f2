// This device's default name: the first source with something in it, never
// "PC di  (host)" while the system knows who runs the program.

#include "app_stato/nome_predefinito.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>

using namespace serrapasso;

namespace {

// FontiNome is filled by position: the group's person, the ledger's e-mail, USERNAME, USER, the
// login name, the host. A change in the order of its members has to be followed in every row
// below.
TEST(NomePredefinito, PrimaFonteNonVuota)
{
    // A source can be absent (no) or present with nothing in it (vuoto). Both must be passed over,
    // as must the lone space used for USER in one row.
    const std::optional<QString> no;
    const QString vuoto;
    struct Caso
    {
        const char* perche;
        FontiNome fonti;
        QString atteso;
    };
    const Caso casi[] = {
        {"the group's person first",
         {QStringLiteral("anna@esempio.it"), QStringLiteral("bice@esempio.it"), QStringLiteral("carla"),
          QStringLiteral("dario"), QStringLiteral("ezio"), QStringLiteral("UFFICIO-7")},
         QStringLiteral("PC di anna (UFFICIO-7)")},
        {"then the ledger's e-mail",
         {no, QStringLiteral("bice@esempio.it"), QStringLiteral("carla"), no, QStringLiteral("ezio"),
          QStringLiteral("vm")},
         QStringLiteral("PC di bice (vm)")},
        {"USERNAME before USER",
         {no, no, QStringLiteral("carla"), QStringLiteral("dario"), QStringLiteral("ezio"),
          QStringLiteral("vm")},
         QStringLiteral("PC di carla (vm)")},
        {"an empty USERNAME is no name",
         {no, no, vuoto, QStringLiteral("dario"), QStringLiteral("ezio"), QStringLiteral("vm")},
         QStringLiteral("PC di dario (vm)")},
        {"empty environment: the login name",
         {no, no, vuoto, QStringLiteral(" "), QStringLiteral("ezio"), QStringLiteral("vm")},
         QStringLiteral("PC di ezio (vm)")},
        {"no environment at all: the login name",
         {no, no, no, no, QStringLiteral("ezio"), QStringLiteral("vm")},
         QStringLiteral("PC di ezio (vm)")},
        {"a blank person and a bare domain name nobody",
         {QStringLiteral(""), QStringLiteral("@esempio.it"), no, no, QStringLiteral("ezio"),
          QStringLiteral("vm")},
         QStringLiteral("PC di ezio (vm)")},
        {"nothing known: the bracketed host right after",
         {no, no, vuoto, vuoto, vuoto, QStringLiteral("vm")},
         QStringLiteral("PC di  (vm)")},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(nomePredefinito(c.fonti), c.atteso) << c.perche;
}

// The account database knows the account the tests run as, even where the
// environment names nobody.
TEST(NomePredefinito, NomeDiAccessoDalSistema)
{
    // The name differs from machine to machine, so the test asks only that it isn't blank.
    EXPECT_FALSE(nomeAccesso().trimmed().isEmpty());
}

} // namespace
