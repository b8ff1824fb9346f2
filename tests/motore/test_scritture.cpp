// The rules of what a store or amend may describe, and which proposals an
// owner's device takes up.

#include "core/motore/motore.h"
#include "core/stato/scritture.h"
#include "core/proto/errore_protocollo.h"
#include "supporto/accesso_motore.h"
#include "supporto/archivio_in_memoria.h"
#include "supporto/attendi.h"
#include "supporto/registro_di_prova.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Checks which stores, amends and proposals are accepted, comparing the exact text of each
// refusal. This helper turns a call into a string: the message of the ErroreProtocollo it throws,
// or "(accettata)" if it returns; another kind of exception passes through and fails the test. The
// validators are called directly on JSON tables. Proposals go through an engine that has first
// loaded a ledger of two people and their computers from the archive, and the tests then look at
// its list of proposals, its events and what it saved.
QString rifiutoDi(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErroreProtocollo& e) {
        return e.messaggio();
    }
    return QStringLiteral("(accettata)");
}

TEST(VoceDaSalvare, RegoleInOrdine)
{
    // Valid as it stands, with a password as the thing to save, so a case fails because of what
    // its patch changes.
    const Json base = Json::parse(R"({"nome": "sito/api", "raccolta": "Progetto sito", "password_byte": 8})");
    struct Caso
    {
        const char* modifica; // merged over the base
        const char* errore;
    };
    // The edges are easy to miss. "Token" and "token" count as a repeated name, so case is
    // ignored. A note is refused for password_byte 0, because the member being present is enough.
    // A null length is an error, not the same as leaving it out.
    const Caso casi[] = {
        {R"({"nome": "ab"})", "nome della voce non valido (da 3 a 200 caratteri)"},
        {R"({"nome": "sito:api"})",
         "nome della voce con «:»: le ricerche con i due punti non trovano niente"},
        {R"({"raccolta": ""})", "raccolta non valida"},
        {R"({"tipo": "carta"})", "tipo della voce non valido (login o nota)"},
        {R"({"campi": [{"nome": "Token", "byte": 3}, {"nome": "token", "byte": 4}]})",
         "nome di campo non valido o ripetuto"},
        {R"({"campi": [{"nome": "token", "byte": -1}]})", "lunghezza del campo token non valida"},
        {R"({"password_byte": 1000001})", "lunghezza della password non valida"},
        {R"({"tipo": "nota", "password_byte": 0})", "una nota sicura non ha utente, uri né password"},
        {R"({"password_byte": null})", "lunghezza della password non valida"},
        {R"({"limite": "per sempre"})", "limite non valido"},
        {R"({"utente": "x", "note": 5})", "note non valido"},
    };
    for (const Caso& c : casi) {
        // A fresh copy for each case, so that one patch does not carry over into the next.
        Json voce = base;
        voce.merge_patch(Json::parse(c.modifica));
        // In a merge patch null means delete. Without this the null case would lose its password
        // and be refused with "niente da salvare", the message of the check after the loop, and
        // the null itself would go untested.
        if (std::string(c.modifica).find("null") != std::string::npos)
            voce["password_byte"] = nullptr; // merge_patch would delete it
        EXPECT_EQ(rifiutoDi([&] { validaVoceStore(voce); }), QString::fromUtf8(c.errore)) << c.modifica;
    }
    EXPECT_EQ(rifiutoDi([] { validaVoceStore(Json::parse(R"({"nome": "sito/x", "raccolta": "R"})")); }),
              QStringLiteral("niente da salvare: serve almeno un campo o una password"));

    // An empty "utente" counts as absent, so the note is accepted, and unlike a login it needs no
    // field or password. The name loses its outer blanks and each inner run becomes one, but the
    // blank after the slash stays.
    Json nota =
        Json::parse(R"({"nome": "  sito/   nota  segreta ", "raccolta": "R", "tipo": "nota", "utente": ""})");
    const VoceDaSalvare v = validaVoceStore(nota);
    EXPECT_EQ(v.nome, QStringLiteral("sito/ nota segreta")) << "blanks collapse";
    EXPECT_TRUE(v.notaSicura());
}

TEST(VoceDaModificare, RegoleInOrdine)
{
    struct Caso
    {
        const char* voce;
        const char* errore;
    };
    // An id of seven characters or with a dot is refused, while a JSON number is accepted as id. A
    // collection alone is not a change: the fourth case has one and is still told there is nothing
    // to amend.
    const Caso casi[] = {
        {R"({"id_vault": "1234567", "nome": "sito/db", "password_byte": 3})",
         "id della voce nel vault non valido"},
        {R"({"id_vault": "1234.5678", "nome": "sito/db", "password_byte": 3})",
         "id della voce nel vault non valido"},
        {R"({"id_vault": "12345678", "nome": "db", "password_byte": 3})", "nome della voce non valido"},
        {R"({"id_vault": "12345678", "nome": "sito/db", "raccolta": "R"})",
         "niente da modificare: serve almeno un campo, la password, l'utente, l'uri o le note"},
        {R"({"id_vault": 1234567890, "nome": "sito/db", "uri": "https://x"})", "(accettata)"},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(rifiutoDi([&] { validaVoceAmend(Json::parse(c.voce)); }), QString::fromUtf8(c.errore))
            << c.voce;
}

// An owner's device with a ledger that has an owner's host and a colleague's.
class Proposte : public ::testing::Test
{
public:
    Protocollo protocollo;
    // Two people and a computer for each. The tests sign the same kind of proposal with one host
    // or the other, so the only difference is whose computer it is.
    Firmatario anna = chiave(1), carlo = chiave(3), hostAnna = chiave(10), hostCarlo = chiave(11);
    Registro registro{protocollo, protocollo.adesso() - 60};
    ArchivioInMemoria archivio;
    Motore motore{&archivio,  anna.pub(), &anna, QStringLiteral("PC"), QStringLiteral("http://127.0.0.1:9"),
                  protocollo, nullptr};
    QList<EventoCondiviso> eventi;

    Proposte()
    {
        // Braced initializers are evaluated left to right, so the records are made in ledger
        // order. Carlo signs the last one himself, which is why the records that introduce him and
        // his device come before it.
        const Json voci[] = {
            registro.genesi(anna),
            registro.ambito(anna, QStringLiteral("sito")),
            registro.persona(anna, QStringLiteral("carlo@esempio.it"), QStringLiteral("collega"),
                             {QStringLiteral("sito")}),
            registro.dispositivo(anna, carlo.pub(), QStringLiteral("carlo@esempio.it")),
            registro.host(anna, hostAnna.pub()),
            registro.host(carlo, hostCarlo.pub()),
        };
        Json lista = Json::array();
        int seq = 0;
        for (const Json& busta : voci)
            lista.push_back(Json{{"seq", ++seq}, {"busta", busta}});
        archivio.valori.insert(QStringLiteral("registro"), qs(lista.dump()));
        attendi(motore.caricaDaArchivio());
        // Connected only after the ledger is loaded, so eventi holds nothing from the loading and
        // a test can count what its proposals caused.
        QObject::connect(&motore, &Motore::evento, &motore,
                         [this](const EventoCondiviso& e) { eventi.append(e); });
    }

    // Two nested envelopes signed by the same host: the session, which names that host's key, and
    // the proposal that contains it. The creation time is a parameter so that a test can choose
    // the age.
    Json proposta(const Firmatario& host, qint64 creata, Json azioni,
                  const QString& id = QStringLiteral("p1"))
    {
        const Json sessione = protocollo.busta(
            QStringLiteral("sessione"),
            Json{{"id", "s"}, {"pub", u8(chiave(20).pub())}, {"host", u8(host.pub())}}, host);
        return protocollo.busta(QStringLiteral("proposta"),
                                Json{{"id", u8(id)},
                                     {"sessione", sessione},
                                     {"creata", creata},
                                     {"azioni", azioni},
                                     {"motivo", "prova"}},
                                host);
    }

    void arriva(const Json& busta)
    {
        // The expiry lies ahead whatever the creation time, so an old proposal is refused for its
        // age and not because it has expired.
        attendi(AccessoProve<Motore>::nuovaProposta(motore, busta, protocollo.adesso() + 600));
    }
};

TEST_F(Proposte, SoloDalComputerDiUnTitolareEDentroLaFinestra)
{
    // A ledger that does not fold is dropped whole. The refusals below would then pass for the
    // wrong reason, so the test stops here.
    ASSERT_EQ(motore.registro().size(), 6) << "the ledger folds";
    const Json azioni = Json::parse(R"([{"tipo": "ambito+", "dati": {"nome": "blog"}}])");
    const qint64 adesso = protocollo.adesso();
    arriva(proposta(hostCarlo, adesso, azioni));
    EXPECT_TRUE(motore.proposte().isEmpty()) << "a colleague's computer is not heard";
    arriva(proposta(hostAnna, adesso - 86'701 - 5, azioni));
    EXPECT_TRUE(motore.proposte().isEmpty()) << "too old";
    // The refused proposal is 86,706 old and this one 86,695, on either side of the limit. The
    // margin of 5 lets the clock move on between reading adesso and the engine's own check.
    arriva(proposta(hostAnna, adesso - 86'700 + 5, azioni));
    EXPECT_TRUE(motore.proposte().contiene(QStringLiteral("p1")));
    EXPECT_EQ(eventi.size(), 1);

    // Unlike a colleague's proposal, which is ignored in silence, a malformed one from an owner's
    // computer throws. The three cases are an empty list, a type that is not admitted and an
    // action without its data.
    for (const char* cattive : {R"([])", R"([{"tipo": "permesso+", "dati": {}}])", R"([{"tipo": "limite"}])"})
        EXPECT_EQ(rifiutoDi([&] {
                      arriva(proposta(hostAnna, adesso, Json::parse(cattive), QStringLiteral("p2")));
                  }),
                  QStringLiteral("proposta con azioni non ammesse"))
            << cattive;
}

TEST_F(Proposte, LeDeciseNonTornanoEIlRegistroNeTiene500)
{
    // The ids run from d0 to d500, one more than is kept, so the oldest, d0, is dropped and the
    // saved list begins with d1.
    for (int i = 0; i < 501; ++i)
        attendi(AccessoProve<Motore>::decisa(motore, QStringLiteral("d%1").arg(i)));
    const Json salvate = Json::parse(archivio.valori.value(QStringLiteral("proposte_decise")).toStdString());
    EXPECT_EQ(salvate.size(), 500u);
    EXPECT_EQ(salvate.front(), "d1");
    // d7 is still among the 500 remembered. The proposal comes from the owner's computer and is
    // new, so neither its sender nor its age would keep it out.
    arriva(proposta(hostAnna, protocollo.adesso(),
                    Json::parse(R"([{"tipo": "ambito-", "dati": {"nome": "sito"}}])"), QStringLiteral("d7")));
    EXPECT_TRUE(motore.proposte().isEmpty()) << "a decided proposal is not shown again";
}

} // namespace
