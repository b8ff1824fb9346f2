/*
 * Pins down how entry names and notes are composed, which names are refused and when two names
 * collide. The tests compare whole strings, so separators, wording and trimming are all part of
 * what is checked. They revolve around the handle, the part of a name before " · ", which the
 * prefix and collision rules look at and the trailing words do not affect.
 */
#include "core/nomi/nomi.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>

using namespace serrapasso;

namespace {

// The expected texts hold «», — and ·, which take several bytes in UTF-8; a Latin-1 conversion
// would turn each into several wrong characters.
QString m(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(Nomi, ComposizioneDelNome)
{
    struct Caso
    {
        const char* dove;
        const char* parole;
        const char* progetto;
        const char* servizio;
        const char* tipo;
        const char* uso;
        const char* atteso;
    };
    // Type "env" drops the dash and goes first, and a service equal to the type is not repeated:
    // "env", "env", "api" gives "env api". In the last row each part is trimmed and the project
    // lower-cased, so " Sito " becomes the prefix "sito/".
    const std::vector<Caso> casi{
        {"produzione", "", "sito", "GitHub", "token", "deploy", "sito/GitHub — token deploy · produzione"},
        {"", "", "", "prod", "env", "api", "env prod api"},
        {"", "", "", "", "env", "api", "env api"},
        {"", "", "", "env", "env", "api", "env api"},
        {"", "", "", "Stripe", "chiave API", "", "Stripe — chiave API"},
        {" qui ", " a/b ", " Sito ", " AWS ", " account ", " root ", "sito/AWS — account root · qui · a/b"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(componiNome(m(c.dove), m(c.parole), m(c.progetto), m(c.servizio), m(c.tipo), m(c.uso)),
                  m(c.atteso));
    // Two separators in the input show that the cut falls at the first one.
    EXPECT_EQ(handleDi(m("sito/GitHub — token deploy · produzione · altro")),
              m("sito/GitHub — token deploy"));
}

TEST(Nomi, Note)
{
    EXPECT_EQ(componiNote(QString(), QString(), m(" deploy del sito ")),
              m("deploy del sito\nSi ruota: da scrivere — poi aggiorna questa voce\nCopie fuori dal vault: "
                "nessuna\n\n"
                "Convenzioni: key-conventions.md"));
    EXPECT_TRUE(componiNote(m("CI"), m("GitHub"), m("x")).contains(m("Si ruota: GitHub — poi")));
}

TEST(Nomi, Vietati)
{
    // An empty reason stands for an accepted name, because value_or turns nullopt into an empty
    // string. "sito/db · a/b" passes since its second slash lies after the handle.
    const std::vector<std::pair<const char*, const char*>> casi{
        {"  ", "il nome è vuoto"},
        {"sito/db:prod", "«:» nel nome: le ricerche con i due punti non trovano niente"},
        {"Sito/db", "prefisso «Sito/» non valido: lo slug del progetto è minuscolo, senza spazi"},
        {"-sito/db", "prefisso «-sito/» non valido: lo slug del progetto è minuscolo, senza spazi"},
        {"sito/db/prod", "«/» nell'handle fuori dal prefisso del progetto"},
        {"sito/ · parole", "dopo «sito/» non c'è niente"},
        {"sito/db · a/b", ""},
        {"db", ""},
    };
    for (const auto& [nome, motivo] : casi)
        EXPECT_EQ(nomeVietato(m(nome)).value_or(QString()), m(motivo)) << nome;
}

TEST(Nomi, Collisioni)
{
    const QStringList esistenti{m("sito/GitHub — token deploy · produzione"), m("sito/db")};
    // Case and trailing words are ignored, and the message shows the handle in lower case.
    EXPECT_EQ(handleInUso(m("SITO/github — token deploy · altre"), esistenti),
              m("«sito/github — token deploy» esiste già"));
    // Containment is checked both ways: the new handle contains "sito/db" here and is contained in
    // it below.
    EXPECT_EQ(handleInUso(m("sito/db-vecchio"), esistenti),
              m("«sito/db-vecchio» e «sito/db» si contengono: le ricerche diventerebbero ambigue"));
    EXPECT_EQ(handleInUso(m("sito/d"), esistenti),
              m("«sito/d» e «sito/db» si contengono: le ricerche diventerebbero ambigue"));
    // The third argument names the entry being changed, which must not collide with itself.
    EXPECT_EQ(handleInUso(m("sito/db · nuove parole"), esistenti, m("sito/db")), std::nullopt);
    EXPECT_EQ(handleInUso(m("altro/x"), esistenti), std::nullopt);
}

} // namespace
