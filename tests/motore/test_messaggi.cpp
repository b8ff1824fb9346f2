// The engine's handling of pushed messages and its persisted lists, driven
// directly (no socket), and the one-line descriptions of proposed actions.

#include "core/motore/descrivi_azione.h"
#include "core/motore/motore.h"
#include "core/motore/scelte_codice.h"
#include "core/proto/errore_protocollo.h"
#include "core/stato/impronta.h"
#include "supporto/accesso_motore.h"
#include "supporto/archivio_in_memoria.h"
#include "supporto/attendi.h"
#include "supporto/registro_di_prova.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSet>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Feeds relay messages straight into an engine and checks what it keeps, what it writes to the
// archive and which events it emits. A test hands JSON to spingi, which returns once the handling
// coroutine has ended; the engine's signal fills eventi, and quanti counts the events of one kind.
// Key, archive and protocol are declared before the engine because its initializer uses them.
// Restart tests build a second engine on the same archive and load it explicitly. The last test
// needs no engine: it compares the text for proposed actions with a ledger state folded by hand.
class Messaggi : public ::testing::Test
{
public:
    Protocollo protocollo;
    Firmatario io = chiave(1);
    ArchivioInMemoria archivio;
    // Nobody listens at this address: these tests never reach a relay.
    Motore motore{
        &archivio,  io.pub(), &io, QStringLiteral("PC di prova"), QStringLiteral("http://127.0.0.1:9"),
        protocollo, nullptr};
    QList<EventoCondiviso> eventi;

    Messaggi()
    {
        // Connected in the constructor body, after the engine exists, so anything emitted while it
        // was being built would not be in eventi.
        QObject::connect(&motore, &Motore::evento, &motore,
                         [this](const EventoCondiviso& e) { eventi.append(e); });
    }

    // An event is a shared handle to a variant, so the count goes by the alternative held and
    // ignores the content; tests that care about content read eventi themselves.
    template <typename T> int quanti() const
    {
        return static_cast<int>(std::count_if(eventi.begin(), eventi.end(), [](const EventoCondiviso& e) {
            return std::holds_alternative<T>(*e);
        }));
    }

    // A ErroreProtocollo thrown while the message is handled comes out of this call, which is what
    // lets a test put EXPECT_THROW around it.
    void spingi(const Json& messaggio) { attendi(AccessoProve<Motore>::messaggio(motore, messaggio)); }
};

TEST_F(Messaggi, AbbinamentoSoloColCodiceDellaSuaChiave)
{
    const QString pub = chiave(5).pub();
    const Json buono{{"tipo", "abbinamento"},      {"id", "a1"},
                     {"tipo_abbinamento", "host"}, {"pub", u8(pub)},
                     {"nome", "agente"},           {"codice", u8(protocollo.codiceAbbinamento(pub))}};
    // The false message differs from the good one only in id and code, so its refusal can come
    // from nothing else. It goes first, while the list is still empty.
    Json falso = buono;
    falso["id"] = "a2";
    falso["codice"] = "AAAA-BBBB";
    spingi(falso);
    EXPECT_TRUE(motore.abbinamenti().isEmpty());
    EXPECT_TRUE(eventi.isEmpty()) << "a pairing whose code is not its key's is ignored";
    spingi(buono);
    ASSERT_TRUE(motore.abbinamenti().contiene(QStringLiteral("a1")));
    // The message carries no platform member; its absence reads as an empty string and does not
    // refuse the pairing.
    EXPECT_EQ(motore.abbinamenti().trova(QStringLiteral("a1"))->piattaforma, QString());
    EXPECT_EQ(quanti<EvAbbinamento>(), 1);

    // The relay names the settled pairing by public key alone, without the id "a1", so the engine
    // has to find the entry by its key.
    spingi(Json{{"tipo", "abbinamento-gestito"}, {"pub", u8(pub)}});
    EXPECT_TRUE(motore.abbinamenti().isEmpty());
    EXPECT_EQ(quanti<EvAbbinamentoGestito>(), 1);
}

// The three codes: the key's own among two decoys of its form, all
// different, in an order that is not fixed; kept when the same pairing is
// pushed again; a decoy picked keeps the pairing out until the relay settles it.
TEST_F(Messaggi, TreCodiciTenutiEUnaSceltaSbagliataLoScarta)
{
    static const QRegularExpression forma(QStringLiteral("^[A-Z2-7]{4}-[A-Z2-7]{4}$"));
    const QString vero = protocollo.codiceAbbinamento(chiave(5).pub());
    QSet<qsizetype> posizioni;
    // One draw says nothing about the order. If the three places were equally likely, the chance
    // of 200 draws missing a given one would be (2/3)^200, about 10^-35, so the check on posizioni
    // does not fail by bad luck.
    for (int i = 0; i < 200; ++i) {
        const QStringList scelte = scelteDiCodice(vero);
        ASSERT_EQ(scelte.size(), 3);
        // A set drops duplicates, so a size of 3 means that no decoy equals the real code or the
        // other decoy.
        EXPECT_EQ(QSet<QString>(scelte.begin(), scelte.end()).size(), 3) << scelte.join(u' ').toStdString();
        for (const QString& c : scelte)
            EXPECT_TRUE(forma.match(c).hasMatch()) << c.toStdString();
        // indexOf gives -1 when the real code is not offered; that value would enter the set and
        // make the comparison with {0, 1, 2} fail too.
        posizioni.insert(scelte.indexOf(vero));
    }
    EXPECT_EQ(posizioni, (QSet<qsizetype>{0, 1, 2})) << "the real code in every place";

    const QString pub = chiave(5).pub();
    const Json messaggio{{"tipo", "abbinamento"}, {"id", "a1"},       {"tipo_abbinamento", "host"},
                         {"pub", u8(pub)},        {"nome", "agente"}, {"codice", u8(vero)}};
    spingi(messaggio);
    // Copied out of the entry, because the next push may replace it. Fresh decoys on a second push
    // would give the real code away, as the only one present both times.
    const QStringList prime = motore.abbinamenti().trova(QStringLiteral("a1"))->scelte;
    EXPECT_TRUE(prime.contains(vero));
    spingi(messaggio);
    EXPECT_EQ(motore.abbinamenti().trova(QStringLiteral("a1"))->scelte, prime)
        << "a reconnection's push offers the same three";

    // Discarding removes the entry and emits the same event as a pairing settled by the relay, so
    // a listener can treat both alike.
    motore.scartaAbbinamento(QStringLiteral("a1"));
    EXPECT_TRUE(motore.abbinamenti().isEmpty());
    EXPECT_EQ(quanti<EvAbbinamentoGestito>(), 1) << "its notification goes";
    spingi(messaggio);
    EXPECT_TRUE(motore.abbinamenti().isEmpty()) << "pushed again, it stays out";
    // This message also clears the engine's memory of the discarded pairing, although the list
    // holds no entry for it at this point. Without that, the next push of the same id and key
    // would still be ignored.
    spingi(Json{{"tipo", "abbinamento-gestito"}, {"pub", u8(pub)}});
    spingi(messaggio);
    EXPECT_TRUE(motore.abbinamenti().contiene(QStringLiteral("a1")))
        << "settled by the relay, then asked anew";
}

TEST_F(Messaggi, UnaRichiestaPrimaDelRegistroSiDice)
{
    // A host that no ledger record has introduced: this engine has loaded no ledger, so it has
    // nothing to check the signer against.
    const Firmatario host = chiave(40);
    const Json dati{{"id", "prima-del-registro"},
                    {"voce", "sito/db"},
                    {"campi", Json::array({"password"})},
                    {"creata", protocollo.adesso()}};
    // The envelope is properly signed, just created and expires 600 ahead, so neither its age nor
    // its form explains why it is not shown as a request.
    spingi(Json{{"tipo", "richiesta"},
                {"busta", protocollo.busta(QStringLiteral("richiesta"), dati, host)},
                {"scade", protocollo.adesso() + 600}});
    EXPECT_EQ(quanti<EvErrore>(), 1) << "a request this device cannot judge yet is not dropped unseen";
    EXPECT_EQ(quanti<EvRichiesta>(), 0);
}

TEST_F(Messaggi, GestitaDiUnaRichiestaNonPendente)
{
    // No request "r1" was ever pushed here. The outcome is still announced, but EvStato stays at
    // zero because no pending entry was removed.
    spingi(Json{{"tipo", "gestita"}, {"richiesta", "r1"}, {"esito", "approvata"}, {"da", "altro"}});
    EXPECT_EQ(quanti<EvGestita>(), 1);
    EXPECT_EQ(quanti<EvStato>(), 0) << "nothing shown changed";
}

TEST_F(Messaggi, MembriDelTipoSbagliatoFannoFallireIlMessaggio)
{
    // Each case has a known type and one member of the wrong JSON type: a number for the request
    // id, a number for the key, a string for the list, an array for the error text. The failure
    // must surface as ErroreProtocollo, not as an exception of the JSON library.
    const Json casi[] = {
        {{"tipo", "gestita"}, {"richiesta", 7}},
        {{"tipo", "abbinamento"},
         {"id", "a"},
         {"tipo_abbinamento", "host"},
         {"pub", 3},
         {"nome", "x"},
         {"codice", "c"}},
        {{"tipo", "storico"}, {"voci", "non una lista"}},
        {{"tipo", "errore"}, {"errore", Json::array()}},
    };
    for (const Json& caso : casi)
        EXPECT_THROW(spingi(caso), ErroreProtocollo) << caso.dump();
    EXPECT_NO_THROW(spingi(Json{{"tipo", "sconosciuto"}})) << "unknown types are ignored";
}

TEST_F(Messaggi, ErroreDelPostino)
{
    spingi(Json{{"tipo", "errore"}, {"errore", "troppe richieste"}});
    // An ASSERT, since back() on an empty list is undefined; the test has to stop here if no event
    // came.
    ASSERT_EQ(quanti<EvErrore>(), 1);
    EXPECT_EQ(std::get<EvErrore>(*eventi.back()).messaggio, QStringLiteral("postino: troppe richieste"));
}

TEST_F(Messaggi, LoStoricoTieneLeUltime500VociEdESalvato)
{
    Json voci = Json::array();
    // The entries are numbered 0 to 502. Keeping the last 500 drops 0, 1 and 2, so the first one
    // left has "quando" 3.
    for (int i = 0; i < 503; ++i)
        voci.push_back(Json{{"quando", i}, {"evento", "richiesta"}});
    spingi(Json{{"tipo", "storico"}, {"voci", voci}});
    ASSERT_EQ(motore.storico().size(), 500);
    EXPECT_EQ(motore.storico().front()["quando"], 3) << "the oldest go";
    EXPECT_EQ(quanti<EvStorico>(), 1);
    // The archive holds the trimmed list as JSON text, so the cut applies to what is saved as well
    // as to what is in memory.
    EXPECT_EQ(Json::parse(archivio.valori.value(QStringLiteral("storico")).toStdString()).size(), 500u);

    // A restart reads back the history, the deposited revisions and the explained items.
    archivio.valori.insert(QStringLiteral("revisioni_depositate"), QStringLiteral("{\"p1\":\"r9\"}"));
    archivio.valori.insert(QStringLiteral("voci_spiegate"), QStringLiteral("[\"sito/db\"]"));
    // A second engine on the same archive stands for the restarted program; its values come from
    // caricaDaArchivio, not from the first engine's memory.
    Motore dopo(&archivio, io.pub(), &io, QStringLiteral("PC di prova"), QStringLiteral("http://127.0.0.1:9"),
                protocollo, nullptr);
    attendi(dopo.caricaDaArchivio());
    EXPECT_EQ(dopo.storico().size(), 500);
    EXPECT_EQ(dopo.revisioniDepositate().value(QStringLiteral("p1")), QStringLiteral("r9"));
    EXPECT_TRUE(dopo.vociSpiegate().contains(QStringLiteral("sito/db")));
}

// A push's fingerprint covers the ledger up to its own record: a device that
// is further ahead compares that much, instead of reading everything again
// (here, a relay that does not answer would make a full read fail).
TEST_F(Messaggi, UnaSpintaVecchiaNonFaRileggereTutto)
{
    Registro registro(protocollo, protocollo.adesso() - 60);
    const Json r1{{"seq", 1}, {"busta", registro.genesi(io)}};
    const Json r2{{"seq", 2}, {"busta", registro.ambito(io, QStringLiteral("sito"))}};
    const Json r3{{"seq", 3}, {"busta", registro.ambito(io, QStringLiteral("posta"))}};
    // The fingerprint covers the same three sequence numbers as the records, so the push is
    // complete and the engine folds it without asking the relay.
    spingi(Json{{"tipo", "registro"},
                {"voci", Json::array({r1, r2, r3})},
                {"impronta", u8(improntaVista({1, 2, 3}))}});
    ASSERT_EQ(motore.stato().ambiti().size(), 2);
    // The engine holds 1, 2 and 3, while this push ends at 2 and its fingerprint covers {1, 2}.
    // Compared with the whole ledger it would differ and start a full read, which throws here;
    // compared up to record 2 it matches.
    EXPECT_NO_THROW(spingi(
        Json{{"tipo", "registro"}, {"voci", Json::array({r2})}, {"impronta", u8(improntaVista({1, 2}))}}));
    EXPECT_EQ(motore.stato().ambiti().size(), 2) << "nothing was dropped and read again";
}

TEST_F(Messaggi, UnRegistroSalvatoCheNonSiRipiegaSiScarta)
{
    Registro registro(protocollo, protocollo.adesso() - 60);
    Json record = Json::array({Json{{"seq", 1}, {"busta", registro.genesi(io)}},
                               Json{{"seq", 2}, {"busta", registro.ambito(io, QStringLiteral("sito"))}}});
    archivio.valori.insert(QStringLiteral("registro"), qs(record.dump()));
    attendi(motore.caricaDaArchivio());
    EXPECT_EQ(motore.registro().size(), 2);
    // The genesis is signed by this device's own key, which makes it an owner as soon as the saved
    // ledger is folded.
    EXPECT_TRUE(motore.sonoTitolare());

    // The signature is well formed but was made over the genesis, so only the cryptographic check
    // can tell that it does not belong to record 2.
    record[1]["busta"]["firma"] = record[0]["busta"]["firma"]; // no longer verifies
    archivio.valori.insert(QStringLiteral("registro"), qs(record.dump()));
    Motore dopo(&archivio, io.pub(), &io, QStringLiteral("PC di prova"), QStringLiteral("http://127.0.0.1:9"),
                protocollo, nullptr);
    attendi(dopo.caricaDaArchivio());
    // The genesis still verifies, yet it is not kept alone: one bad record empties the whole
    // ledger, and with it goes the membership.
    EXPECT_TRUE(dopo.registro().isEmpty()) << "the relay has the ledger: read it again from the start";
    EXPECT_FALSE(dopo.nelGruppo());
}

TEST(DescriviAzione, UnaRigaPerAzione)
{
    Protocollo protocollo;
    const Firmatario anna = chiave(1);
    Registro registro(protocollo, protocollo.adesso() - 60);
    // The state gives the descriptions their context: "sito" exists and carlo is a colleague on
    // it, while "blog", Bea and dora are unknown.
    Stato stato(protocollo, anna.pub());
    stato.applica(registro.genesi(anna));
    stato.applica(registro.ambito(anna, QStringLiteral("sito")));
    stato.applica(registro.persona(anna, QStringLiteral("carlo@esempio.it"), QStringLiteral("collega"),
                                   {QStringLiteral("sito")}));

    struct Caso
    {
        Json azione;
        QString testo;
    };
    // The same action reads differently by state: "ambito+" says new for blog and update for sito,
    // and carlo's line adds the projects he has today. A missing collection becomes «Progetto
    // blog», Bea's address is put in lower case, and a type without a description of its own, such
    // as "host-", is shown as its bare name.
    const Caso casi[] = {
        {{{"tipo", "ambito+"}, {"dati", {{"nome", "blog"}}}},
         QStringLiteral("Nuovo progetto «blog»: le voci blog/… (raccolta «Progetto blog»)")},
        {{{"tipo", "ambito+"}, {"dati", {{"nome", "sito"}, {"raccolta", "Web"}}}},
         QStringLiteral("Aggiorna il progetto «sito»: le voci sito/… (raccolta «Web»)")},
        {{{"tipo", "persona+"},
          {"dati",
           {{"email", "Bea@Esempio.it"},
            {"nome", "Bea"},
            {"ruolo", "collega"},
            {"ambiti", {"blog", "sito"}}}}},
         QStringLiteral(
             "Collega Bea (bea@esempio.it): approva le chiavi dei progetti blog, sito (nuovo collega)")},
        {{{"tipo", "persona+"},
          {"dati", {{"email", "carlo@esempio.it"}, {"ruolo", "collega"}, {"ambiti", Json::array()}}}},
         QStringLiteral("Collega carlo@esempio.it: approva le chiavi dei progetti (nessuno) (oggi: sito)")},
        {{{"tipo", "persona+"}, {"dati", {{"email", "dora@esempio.it"}, {"ruolo", "titolare"}}}},
         QStringLiteral("Nuovo titolare: dora@esempio.it — potrà approvare TUTTE le chiavi")},
        {{{"tipo", "limite"}, {"dati", {{"voce", "sito/db"}, {"massimo", "sessione"}}}},
         QStringLiteral("Limite per «sito/db»: sessione")},
        {{{"tipo", "host-"}}, QStringLiteral("host-")},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(descriviAzione(c.azione, stato), c.testo) << c.azione.dump();
}

} // namespace
