// The relay over real loopback sockets: a postino process, devices on its
// WebSocket and scripted hosts.

#include "core/proto/errore_protocollo.h"
#include "core/stato/impronta.h"
#include "core/stato/stato.h"
#include "gruppo_sul_postino.h"
#include "postgres_di_prova.h"
#include "supporto/attendi.h"
#include "supporto/richiedi.h"
#include "supporto/stampa.h"

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// --- founding -------------------------------------------------------------

class Fondazione : public GruppoSulPostino
{};

// Takes one relay through its states in order, each step needing the one before: no pin (403 for
// any genesis), a pin that the signer does not match (422), a pin that matches (200), and a group
// in place, after which the pin command itself must fail.
TEST_F(Fondazione, SoloConLaChiaveFissataEDaQuellaChiave)
{
    // `t` is a parameter and not a capture: a coroutine copies its parameters into its own frame,
    // while captures stay in the lambda object. Passed this way, `t` remains valid across each
    // co_await whatever becomes of the lambda.
    attendi([](Fondazione* t) -> QCoro::Task<> {
        // The health check a load balancer polls, with or without a group.
        const RispostaPostino salute = co_await t->http.get(QStringLiteral("/v1/salute"));
        EXPECT_EQ(salute.stato, 200);
        EXPECT_EQ(salute.corpo["stato"], "ok");
        RispostaPostino g = co_await t->http.get(QStringLiteral("/v1/gruppo"));
        EXPECT_EQ(g.stato, 200);
        EXPECT_EQ(g.tipo, "application/json");
        EXPECT_EQ(g.corpo["creato"], false);
        EXPECT_TRUE(g.corpo["versione"].is_string());
        // With nothing pinned the field is absent altogether, not null or empty; the same route
        // carries it as soon as a key is pinned, further down.
        EXPECT_FALSE(g.corpo.contains("genesi"));

        // This genesis is signed by Anna, the very key pinned a moment later, so the 403 can only
        // be about the missing pin and not about who signed.
        RispostaPostino r =
            co_await t->http.post(QStringLiteral("/v1/registro"), t->registro.genesi(t->kAnna));
        EXPECT_EQ(r.stato, 403);
        EXPECT_TRUE(r.errore().contains(QLatin1String("genesi non ancora fissata")))
            << r.errore().toStdString();

        // Pinned while the relay runs, as the set-up screen asks people to do.
        EXPECT_EQ(t->postino.fissaGenesi(t->kAnna.pub()), 0);
        g = co_await t->http.get(QStringLiteral("/v1/gruppo"));
        EXPECT_EQ(g.corpo["genesi"], u8(t->kAnna.pub()));
        // The code depends on the key alone: the relay and the test derive it separately from the
        // same public key and must agree.
        EXPECT_EQ(g.corpo["codice"], u8(t->protocollo.codiceAbbinamento(t->kAnna.pub())));
        // Pinning says whose genesis will be taken; the group exists once that entry is in the
        // ledger, so `creato` is still false here.
        EXPECT_EQ(g.corpo["creato"], false);

        // Carlo's genesis is as well formed as Anna's. The status moves from 403 to 422 because a
        // pin now exists and this signer is not it.
        r = co_await t->http.post(QStringLiteral("/v1/registro"), t->registro.genesi(t->kCarlo));
        EXPECT_EQ(r.stato, 422);
        EXPECT_EQ(r.errore(), QStringLiteral("genesi diversa da quella fissata"));

        // Anna's genesis, refused while nothing was pinned, now passes and takes place 1: the two
        // refusals before it used up no sequence number.
        r = co_await t->http.post(QStringLiteral("/v1/registro"), t->registro.genesi(t->kAnna));
        EXPECT_EQ(r.stato, 200);
        EXPECT_EQ(r.corpo["seq"], 1);
        g = co_await t->http.get(QStringLiteral("/v1/gruppo"));
        EXPECT_EQ(g.corpo["creato"], true);
        EXPECT_EQ(g.corpo["nome"], "Bottega");

        // `fissaGenesi` gives back 0 on success, as above, and something else on refusal, so the
        // check asks for any nonzero result rather than for one code.
        EXPECT_NE(t->postino.fissaGenesi(t->kCarlo.pub()), 0)
            << "the group exists: its genesis cannot change";
    }(this));
}

// --- the ledger ---------------------------------------------------------------

class Registro : public GruppoSulPostino
{
public:
    // Pages of two make the seven entries that `fonda` leaves span several reads, and since seven
    // is odd a last page that is not full is covered too.
    Registro()
        : GruppoSulPostino({QStringLiteral("--pagina-registro"), QStringLiteral("2")})
    {}
};

// Reads the ledger as a device would, page after page, and then checks two things on what was
// gathered: the sequence numbers have no gap or repeat, and the relay's fingerprint matches one
// computed from those numbers.
TEST_F(Registro, PaginatoConLImprontaDiCiòCheSiÈLetto)
{
    attendi([](Registro* t) -> QCoro::Task<> {
        co_await t->fonda();
        QList<qint64> seqs;
        Json ultima;
        // `da` is the last sequence number already read, and the relay answers with what follows
        // it. With full pages of two: da=0 gives 1 and 2, da=2 gives 3 and 4, da=4 gives 5 and 6,
        // da=6 gives 7 with `altre` false, which ends the loop.
        for (qint64 da = 0;;) {
            const QString percorso = QStringLiteral("/v1/registro?da=") + QString::number(da);
            // The signature covers the path with its query, so each page needs a header of its
            // own; one signed for `da=0` would be refused for `da=2`.
            const RispostaPostino p = co_await t->http.getFirmato(percorso, t->kCarlo, t->protocollo);
            richiedi(p.stato == 200, "pagina del registro rifiutata");
            EXPECT_LE(p.corpo["voci"].size(), 2u);
            for (const Json& v : p.corpo["voci"])
                seqs.append(v["seq"].get<qint64>());
            // Kept beyond the loop because the fingerprint to check is the one on the final page,
            // when everything has been read.
            ultima = p.corpo;
            if (!p.corpo["altre"].get<bool>())
                break;
            // Relies on a page that announces more entries having brought at least one; the cursor
            // would otherwise stay where it is and the same page be asked for again.
            da = seqs.back();
        }
        // Comparing the whole list, and not just its length, catches an entry repeated or skipped
        // where two pages meet.
        EXPECT_EQ(seqs, (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
        // The fingerprint stands for all the entries read up to here, not for those of its own
        // page: the expected value is built from all seven numbers although the last page brings
        // just the end of them.
        EXPECT_EQ(qs(ultima["impronta"].get<std::string>()), improntaVista(seqs));

        // Every record folds on a device exactly as the relay folded it.
        // Hosts read the ledger to verify who may approve.
        Stato locale(t->protocollo, t->kAnna.pub());
        const QList<Json> voci = co_await t->leggiRegistro(t->kHostAnna);
        for (const Json& v : voci)
            locale.applica(v["busta"]);
        // `applica` throws on an entry it refuses, so getting here already means that each one
        // folded locally; this looks at one visible result of the folding.
        EXPECT_TRUE(locale.dispositivi().contiene(t->kCarlo.pub()));
    }(this));
}

// Tells apart a header that proves nothing (401) from a sound signature by a key with no right to
// read (403), and bounds how often one header may be used again.
TEST_F(Registro, LIntestazioneFirmataDecideChiLegge)
{
    attendi([](Registro* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QString percorso = QStringLiteral("/v1/registro?da=0");
        struct Caso
        {
            const char* nome;
            QString firma;
            int stato;
        };
        // A real key that is not in the ledger: its signature holds, so the refusal is about
        // membership and the status is 403, not 401.
        const Firmatario estraneo = chiave(99);
        // Made once and shared by the last four rows, so that they send the very same header.
        // Signing again for each row could give a different header and the repetition would not be
        // seen.
        const QString buona = t->protocollo.intestazioneAuth(t->kAnna, percorso);
        // The order of the rows matters. The last four use `buona` one after the other: three uses
        // pass and the fourth gets 401. Another row using `buona` above them would move the point
        // where the refusal starts and break the expectations below it.
        const Caso casi[] = {
            {"senza intestazione", QString(), 401},
            {"chiave fuori dal gruppo", t->protocollo.intestazioneAuth(estraneo, percorso), 403},
            {"firmata per un altro percorso",
             t->protocollo.intestazioneAuth(t->kAnna, QStringLiteral("/v1/registro?da=1")), 401},
            {"malformata", QStringLiteral("abc.def"), 401},
            {"prima volta", buona, 200},
            {"seconda volta nello stesso secondo", buona, 200},
            {"terza", buona, 200},
            {"quarta: ripetuta troppe volte", buona, 401},
        };
        for (const Caso& c : casi) {
            const RispostaPostino r = co_await t->http.get(percorso, c.firma);
            EXPECT_EQ(r.stato, c.stato) << c.nome << ": " << r.errore().toStdString();
            // Refusals are JSON like the good answers, so a client can read the body before
            // looking at the status.
            EXPECT_EQ(r.tipo, "application/json") << c.nome;
        }
    }(this));
}

// Covers what the relay does with an entry before storing it: the ledger's own rules give 422 with
// the rule's text, an old creation time gives 400, and an accepted entry is pushed to the
// connected devices.
TEST_F(Registro, RifiutaCiòCheUnDispositivoRifiuterebbeEManda_LeVociNuove)
{
    attendi([](Registro* t) -> QCoro::Task<> {
        co_await t->fonda();
        // Connected before anything is posted: the push checked at the end needs a socket that is
        // already open when the entry is accepted.
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");

        // A colleague may not make anyone an owner: the relay says so with the rule's own words.
        const Json vietata =
            t->registro.persona(t->kCarlo, QStringLiteral("eva@esempio.it"), QStringLiteral("titolare"));
        // Filled with the message of the local refusal, so the relay's text is compared with the
        // rule's own words and not with a copy of them that could fall behind.
        QString attesa;
        {
            // A local state folded from the relay's own ledger, so that both judge the forbidden
            // entry against the same history.
            Stato locale(t->protocollo, t->kAnna.pub());
            const QList<Json> voci = co_await t->leggiRegistro(t->kAnna);
            for (const Json& v : voci)
                locale.applica(v["busta"]);
            try {
                locale.applica(vietata);
            } catch (const ErroreProtocollo& e) {
                attesa = e.messaggio();
            }
        }
        // If the local rules let the entry through, `attesa` would be empty and the comparison
        // below would say nothing about them; the test stops here instead.
        richiedi(!attesa.isEmpty(), "la voce vietata passa anche in locale");
        RispostaPostino r = co_await t->http.post(QStringLiteral("/v1/registro"), vietata);
        EXPECT_EQ(r.stato, 422);
        EXPECT_EQ(r.errore(), attesa);

        // Sets the creation time of the entries built after it, so it has to be put back to the
        // present before the good entry. An entry out of time gets 400, unlike the 422 of one that
        // breaks a ledger rule.
        t->registro.fissaCreato(t->protocollo.adesso() - 301);
        r = co_await t->http.post(QStringLiteral("/v1/registro"),
                                  t->registro.ambito(t->kAnna, QStringLiteral("vecchio")));
        EXPECT_EQ(r.stato, 400) << "an entry created 301 seconds ago";

        t->registro.fissaCreato(t->protocollo.adesso());
        r = co_await t->http.post(QStringLiteral("/v1/registro"),
                                  t->registro.ambito(t->kAnna, QStringLiteral("nuovo")));
        EXPECT_EQ(r.stato, 200);
        const Json push = co_await t->anna.prossimo(QStringLiteral("registro"));
        // `fonda` leaves seven entries and the two refused ones took no place, so the first
        // accepted one is number 8.
        EXPECT_EQ(push["voci"][0]["seq"], 8);
        QList<qint64> seqs;
        for (qint64 s = 1; s <= 8; ++s)
            seqs.append(s);
        // The push brings one entry but the fingerprint of the whole ledger, 1 to 8, so a device
        // can tell whether it has missed any before it.
        EXPECT_EQ(qs(push["impronta"].get<std::string>()), improntaVista(seqs));
    }(this));
}

// A signed entry cannot come back: not to undo a removal, not twice in a row.
TEST_F(Registro, UnaVoceGiàApplicataNonTorna)
{
    // Both repeats carry valid signatures and were accepted once. The first is the addition of a
    // device that has since been removed, the second an entry sent again straight after its
    // acceptance.
    attendi([](Registro* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QList<Json> voci = co_await t->leggiRegistro(t->kAnna);
        Json aggiunto;
        // The `is_null` test keeps the first match alone; later additions of devices in the ledger
        // leave `aggiunto` as it is.
        for (const Json& v : voci)
            if (v["busta"]["tipo"] == "dispositivo+" && aggiunto.is_null())
                aggiunto = v["busta"]; // Anna's second device
        richiedi(!aggiunto.is_null(), "nessun dispositivo+ nel registro");
        // From here entries are dated one second ahead of the clock, which the relay still
        // accepts.
        t->registro.fissaCreato(t->protocollo.adesso() + 1);
        co_await t->pubblica(t->registro.dispositivoMeno(t->kAnna, t->kAnna2.pub()));

        const Json nuovo = t->registro.ambito(t->kAnna, QStringLiteral("nuovo"));
        co_await t->pubblica(nuovo);
        // Without this refusal, replaying `aggiunto` would bring the removed device back with no
        // new signature from its owner. The exact message matters: it shows that the repeat was
        // recognised, and not that some other rule happened to refuse it.
        for (const Json& ripetuta : {aggiunto, nuovo}) {
            const RispostaPostino r = co_await t->http.post(QStringLiteral("/v1/registro"), ripetuta);
            EXPECT_EQ(r.stato, 422);
            EXPECT_EQ(r.errore(), QStringLiteral("voce già nel registro"));
        }
        // Closes the circle: the replay was refused and also had no effect, since the key it would
        // have restored still cannot open the socket.
        EXPECT_FALSE(co_await t->anna2.collegati(t->postino.indirizzoWs())) << "the removed device stays out";
    }(this));
}

// --- the devices' socket and pairing --------------------------------------------

class Abbinamenti : public GruppoSulPostino
{};

// The host's key does belong to the group, so its refusal is about the kind of key: computers use
// the HTTP routes, and the socket takes devices.
TEST_F(Abbinamenti, IlSocketÈSoloPerIDispositiviDelGruppo)
{
    attendi([](Abbinamenti* t) -> QCoro::Task<> {
        co_await t->fonda();
        DispositivoDiProva host(t->kHostAnna, t->protocollo);
        EXPECT_FALSE(co_await host.collegati(t->postino.indirizzoWs()));
        EXPECT_TRUE(host.ultimoErrore().contains(QStringLiteral("non è un dispositivo")))
            << host.ultimoErrore().toStdString();
        EXPECT_TRUE(co_await t->anna.collegati(t->postino.indirizzoWs()));
    }(this));
}

// Follows one pairing through everyone who sees it: the newcomer that asks and polls, the devices
// told about it, and the ledger entry that settles it. The malformed, repeated and unknown cases
// come at the end.
TEST_F(Abbinamenti, DallaRichiestaAllApprovazione)
{
    attendi([](Abbinamenti* t) -> QCoro::Task<> {
        co_await t->fonda();
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");
        richiedi(co_await t->carlo.collegati(t->postino.indirizzoWs()), "carlo non entra");

        const Firmatario nuovo = chiave(20);
        // The person's address is written with capitals on purpose: the relay pushes it in lower
        // case, the form checked below and the one used in the ledger entry that approves the
        // device.
        const Json richiesta{{"tipo", "dispositivo"},
                             {"pub", u8(nuovo.pub())},
                             {"nome", "telefono di Carlo"},
                             {"piattaforma", "android"},
                             {"persona", "Carlo@Esempio.it"}};
        const RispostaPostino r = co_await t->http.post(QStringLiteral("/v1/abbinamenti"), richiesta);
        richiedi(r.stato == 200, "abbinamento rifiutato");
        const QString id = testoDi(r.corpo["id"]);
        // The newcomer can work out the same code from its own key, so the two sides can be
        // compared without trusting the relay's copy.
        EXPECT_EQ(testoDi(r.corpo["codice"]), t->protocollo.codiceAbbinamento(nuovo.pub()));

        // The request names Carlo, so his devices are told as well as those of Anna, who owns the
        // group. Both must be given the same code as the newcomer, or it could not be compared.
        for (DispositivoDiProva* d : {&t->anna, &t->carlo}) {
            const Json m = co_await d->prossimo(QStringLiteral("abbinamento"));
            EXPECT_EQ(m["id"], u8(id));
            EXPECT_EQ(m["tipo_abbinamento"], "dispositivo");
            EXPECT_EQ(m["codice"], r.corpo["codice"]);
            EXPECT_EQ(m["persona"], "carlo@esempio.it");
        }

        // A computer for Anna is none of Carlo's business.
        const Json perAnna{{"tipo", "host"}, {"pub", u8(chiave(21).pub())}, {"nome", "ci"}};
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/abbinamenti"), perAnna)).stato, 200);
        // Anna's copy is checked first: once it has come the push has gone out, and Carlo's
        // silence on the next line means that he was left out, not that nothing was sent yet.
        EXPECT_TRUE(co_await t->anna.arrivato(QStringLiteral("abbinamento")));
        EXPECT_FALSE(co_await t->carlo.arrivato(QStringLiteral("abbinamento")));

        // The newcomer polls with the bare id and no signed header, since its key is not in the
        // ledger and could not yet sign as a member.
        const QString percorso = QStringLiteral("/v1/abbinamenti/") + id;
        RispostaPostino s = co_await t->http.get(percorso);
        EXPECT_EQ(s.corpo["stato"], "in-attesa");

        // There is no separate call to approve: publishing a ledger entry for the same public key
        // is what turns the waiting pairing into an approved one.
        co_await t->pubblica(
            t->registro.dispositivo(t->kAnna, nuovo.pub(), QStringLiteral("carlo@esempio.it")));
        s = co_await t->http.get(percorso);
        EXPECT_EQ(s.corpo["stato"], "approvato");
        // The newcomer gets the genesis key with the approval; a local state is built from that
        // key before any entry can be folded into it.
        EXPECT_EQ(s.corpo["genesi"], u8(t->kAnna.pub()));
        const Json gestito = co_await t->carlo.prossimo(QStringLiteral("abbinamento-gestito"));
        EXPECT_EQ(gestito["pub"], u8(nuovo.pub()));

        // Three refusals with different meanings: a key already in the group is a conflict (409),
        // a public key of the wrong form is bad input (400), and an id the relay does not know is
        // 404.
        const Json giàDentro{{"tipo", "dispositivo"}, {"pub", u8(t->kAnna2.pub())}, {"nome", "x"}};
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/abbinamenti"), giàDentro)).stato, 409);
        const Json storta{{"tipo", "dispositivo"}, {"pub", "corta"}, {"nome", "x"}};
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/abbinamenti"), storta)).stato, 400);
        EXPECT_EQ((co_await t->http.get(QStringLiteral("/v1/abbinamenti/nessuno"))).stato, 404);
    }(this));
}

TEST_F(Abbinamenti, TroppeRichiesteDaUnIndirizzo)
{
    attendi([](Abbinamenti* t) -> QCoro::Task<> {
        co_await t->fonda();
        QList<int> stati;
        // Each round uses a key of its own, because one key asking again may be given the pairing
        // it already has. Eleven rounds give ten acceptances and then a 429 on the last.
        for (int i = 0; i < 11; ++i) {
            const Json r{{"tipo", "host"}, {"pub", u8(chiave(100 + i).pub())}, {"nome", "ci"}};
            stati.append((co_await t->http.post(QStringLiteral("/v1/abbinamenti"), r)).stato);
        }
        EXPECT_EQ(stati.count(200), 10);
        EXPECT_EQ(stati.back(), 429);
    }(this));
}

// --- requests -----------------------------------------------------------------

class Richieste : public GruppoSulPostino
{
public:
    // Must come after `fonda`, because the socket lets in just the keys already in the ledger. It
    // stops at the first device that does not enter, so a later check on a missing push cannot be
    // blamed on a socket that was closed from the start.
    QCoro::Task<> collegaTutti()
    {
        for (DispositivoDiProva* d : {&anna, &anna2, &carlo})
            richiedi(co_await d->collegati(postino.indirizzoWs()), "un dispositivo non entra");
    }
};

// Holds the relay to one rule on both sides: the devices that may approve an item are the ones
// that receive the request and the ones whose answer is taken. A table of refused requests
// follows, none of which may reach a device.
TEST_F(Richieste, ArrivanoSoloAChiPuòApprovare)
{
    attendi([](Richieste* t) -> QCoro::Task<> {
        co_await t->fonda();
        co_await t->collegaTutti();
        const QStringList password{QStringLiteral("password")};

        RispostaPostino r = co_await t->invia(
            t->hostAnna.richiesta(QStringLiteral("richiesta-sito"), QStringLiteral("sito/db"), password));
        richiedi(r.stato == 200, "richiesta rifiutata");
        EXPECT_EQ(r.corpo["stato"], "in-attesa");
        // Anna's two devices and Carlo's one: the item is in the project `sito`, which Carlo may
        // approve.
        EXPECT_EQ(r.corpo["destinatari"], 3);
        for (DispositivoDiProva* d : {&t->anna, &t->anna2, &t->carlo}) {
            const Json m = co_await d->prossimo(QStringLiteral("richiesta"));
            EXPECT_EQ(m["host_nome"], "workstation");
            EXPECT_EQ(m["scade"], r.corpo["scade"]);
            EXPECT_EQ(t->protocollo.apri(m["busta"], QStringLiteral("richiesta"))["id"], "richiesta-sito");
        }

        r = co_await t->invia(
            t->hostAnna.richiesta(QStringLiteral("richiesta-posta"), QStringLiteral("posta/smtp"), password));
        // Down to Anna's two devices, as Carlo has no right to `posta`. The host is told a number
        // that already leaves him out.
        EXPECT_EQ(r.corpo["destinatari"], 2);
        EXPECT_TRUE(co_await t->anna.arrivato(QStringLiteral("richiesta")));
        EXPECT_FALSE(co_await t->carlo.arrivato(QStringLiteral("richiesta")));
        // The id is known here without Carlo having been sent it, so this shows that the right to
        // approve is checked again on the answer, and not just when choosing whom to tell.
        const RispostaPostino intruso = co_await t->http.post(
            QStringLiteral("/v1/risposte"),
            t->risposta(t->carlo, QStringLiteral("richiesta-posta"), QStringLiteral("approvata")));
        EXPECT_EQ(intruso.stato, 403) << "Carlo may not answer what he may not approve";

        struct Caso
        {
            const char* nome;
            Json busta;
            int stato;
        };
        // A sound signature from a key that was not added to the ledger; all else in its request
        // is regular.
        HostDiProva estraneo(chiave(98), t->protocollo);
        HostDiProva fuoriTempo(t->kHostAnna, t->protocollo);
        // The key is that of Anna's registered computer, so the creation time is the one thing
        // wrong and the 400 has to come from it.
        fuoriTempo.creata = t->protocollo.adesso() - 301;
        Json sessioneAltrui =
            t->hostAnna.richiesta(QStringLiteral("sessione-altrui"), QStringLiteral("sito/db"), password);
        {
            // The finished request is opened, given the session of Carlo's computer, and signed
            // again with the key of Anna's. The outer signature therefore holds, and the relay has
            // to notice that the inner session belongs to another computer.
            Json dati = t->protocollo.apri(sessioneAltrui);
            dati["sessione"] = t->hostCarlo.bustaSessione();
            sessioneAltrui = t->protocollo.busta(QStringLiteral("richiesta"), dati, t->kHostAnna);
        }
        // The row with a used id repeats `richiesta-sito` with another field, which is a conflict.
        // Sending an identical request again is no error: it is told where the request stands, as
        // the test on the first answer shows.
        const Caso casi[] = {
            {"nessuno approva per il computer di Carlo fuori da sito",
             t->hostCarlo.richiesta(QStringLiteral("carlo-posta"), QStringLiteral("posta/smtp"), password),
             403},
            {"computer fuori dal gruppo",
             estraneo.richiesta(QStringLiteral("estranea"), QStringLiteral("sito/db"), password), 403},
            {"sessione di un altro computer", sessioneAltrui, 400},
            {"creata 301 secondi fa",
             fuoriTempo.richiesta(QStringLiteral("vecchia1"), QStringLiteral("sito/db"), password), 400},
            {"id già usato da un'altra richiesta",
             t->hostAnna.richiesta(QStringLiteral("richiesta-sito"), QStringLiteral("sito/db"),
                                   {QStringLiteral("username")}),
             409},
            {"id corto", t->hostAnna.richiesta(QStringLiteral("x"), QStringLiteral("sito/db"), password),
             400},
        };
        for (const Caso& c : casi) {
            const RispostaPostino rifiuto = co_await t->invia(c.busta);
            EXPECT_EQ(rifiuto.stato, c.stato) << c.nome << ": " << rifiuto.errore().toStdString();
            EXPECT_FALSE(rifiuto.errore().isEmpty()) << c.nome;
        }
        // Anna's pushes for the two accepted requests were taken above, so one found now could
        // come only from the refused ones.
        EXPECT_FALSE(co_await t->anna.arrivato(QStringLiteral("richiesta")))
            << "refused requests reach nobody";
    }(this));
}

// Two devices of one person answer opposite things together while the host waits. One must win,
// and all the others (the loser, the bystander, the waiting host and each later retry) must be
// told the same result.
TEST_F(Richieste, VinceLaPrimaRisposta)
{
    attendi([](Richieste* t) -> QCoro::Task<> {
        co_await t->fonda();
        co_await t->collegaTutti();
        const QString id = QStringLiteral("una-sola-risposta");
        const QStringList password{QStringLiteral("password")};
        const Json richiesta = t->hostAnna.richiesta(id, QStringLiteral("sito/db"), password);
        richiedi((co_await t->invia(richiesta)).stato == 200, "richiesta rifiutata");

        // The host is already waiting when the two devices answer at the same moment.
        auto attesa = t->esito(t->hostAnna, id, 20);
        // Both answers are signed before either is sent, so the two posts below leave one right
        // after the other with no work in between.
        const Json diAnna = t->risposta(t->anna, id, QStringLiteral("approvata"));
        const Json diAnna2 = t->risposta(t->anna2, id, QStringLiteral("negata"));
        // The posts are started without being awaited, so both are under way before the first
        // co_await. Awaiting `prima` first decides nothing about which one the relay takes first.
        auto prima = t->http.post(QStringLiteral("/v1/risposte"), diAnna);
        auto seconda = t->http.post(QStringLiteral("/v1/risposte"), diAnna2);
        const RispostaPostino r1 = co_await std::move(prima);
        const RispostaPostino r2 = co_await std::move(seconda);
        const QList<int> stati{r1.stato, r2.stato};
        // Which device wins is not fixed, just that one gets 200 and the other 409; each
        // expectation below is worked out from `r1`.
        EXPECT_EQ(stati.count(200), 1);
        EXPECT_EQ(stati.count(409), 1);

        const bool vinceAnna = r1.stato == 200;
        DispositivoDiProva& perdente = vinceAnna ? t->anna2 : t->anna;
        // The loser is told the outcome that won and not its own. If Anna got the 200, `anna2`,
        // which had said "negata", reads "approvata".
        const Json gestita = co_await perdente.prossimo(QStringLiteral("gestita"));
        EXPECT_EQ(gestita["richiesta"], u8(id));
        EXPECT_EQ(gestita["esito"], vinceAnna ? "approvata" : "negata");
        EXPECT_TRUE(co_await t->carlo.arrivato(QStringLiteral("gestita")));

        // The wait opened before the answers ends with the winner's key and signed envelope, so
        // the host can check for itself who decided.
        const RispostaPostino e = co_await std::move(attesa);
        EXPECT_EQ(e.corpo["stato"], "risposta");
        EXPECT_EQ(e.corpo["da"], u8((vinceAnna ? t->kAnna : t->kAnna2).pub()));
        EXPECT_EQ(t->protocollo.apri(e.corpo["busta"], QStringLiteral("risposta"))["esito"],
                  vinceAnna ? "approvata" : "negata");

        // Carlo has the right to approve this item but comes late, hence 409 rather than the 403
        // given to someone without the right.
        const RispostaPostino tardi = co_await t->http.post(
            QStringLiteral("/v1/risposte"), t->risposta(t->carlo, id, QStringLiteral("approvata")));
        EXPECT_EQ(tardi.stato, 409);

        // Retries after a lost reply: the winner's same answer is done already, the loser's is still
        // late; the host's same request gets where it stands now.
        const RispostaPostino ancoraVincitore =
            co_await t->http.post(QStringLiteral("/v1/risposte"), vinceAnna ? diAnna : diAnna2);
        EXPECT_EQ(ancoraVincitore.stato, 200) << ancoraVincitore.errore().toStdString();
        const RispostaPostino ancoraPerdente =
            co_await t->http.post(QStringLiteral("/v1/risposte"), vinceAnna ? diAnna2 : diAnna);
        EXPECT_EQ(ancoraPerdente.stato, 409);
        // The same `richiesta` object as at the start, so the id and the content are identical. It
        // is not taken for a conflict over a used id and opens nothing new: it returns the stored
        // answer, envelope included.
        const RispostaPostino ancoraRichiesta = co_await t->invia(richiesta);
        EXPECT_EQ(ancoraRichiesta.stato, 200) << ancoraRichiesta.errore().toStdString();
        EXPECT_EQ(ancoraRichiesta.corpo["stato"], "risposta");
        EXPECT_EQ(ancoraRichiesta.corpo["busta"], e.corpo["busta"]);
    }(this));
}

// Runs the three kinds of writing an agent can ask for, each from the request through the signed
// outcome to the notice on the other devices. The outcome of the first two names the request in
// the path and in the envelope, that of a proposal in the envelope alone.
TEST_F(Richieste, StoreAmendEProposte)
{
    attendi([](Richieste* t) -> QCoro::Task<> {
        co_await t->fonda();
        co_await t->collegaTutti();

        const QString idStore = QStringLiteral("store-nuova");
        richiedi((co_await t->invia(t->hostAnna.store(idStore, QStringLiteral("sito/nuova"),
                                                      QStringLiteral("Progetto sito"))))
                         .stato == 200,
                 "store rifiutato");
        for (DispositivoDiProva* d : {&t->anna, &t->carlo})
            EXPECT_EQ((co_await d->prossimo(QStringLiteral("store")))["host_nome"], "workstation");
        // Besides the push about the store itself, devices get a history record of it, with the
        // kind of event and the name of the item.
        const Json storico = co_await t->carlo.prossimo(QStringLiteral("storico"));
        EXPECT_EQ(storico["voci"][0]["evento"], "store");
        EXPECT_EQ(storico["voci"][0]["voce"], "sito/nuova");

        const Json esitoStore{{"richiesta", u8(idStore)},        {"esito", "salvata"}, {"voce", "sito/nuova"},
                              {"raccolta", "Progetto sito"},     {"id_vault", "abc"},  {"nota", nullptr},
                              {"creata", t->protocollo.adesso()}};
        const Json bustaStore{
            {"busta", t->protocollo.busta(QStringLiteral("store-result"), esitoStore, t->kCarlo)}};
        // The path names another id than the signed outcome does, and the relay refuses it.
        // Otherwise an outcome signed for one store could settle a different one. The same body is
        // taken right after under its own id, so the refusal spent nothing.
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/store/altro-id/risposta"), bustaStore)).stato,
                  400);
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/store/") + idStore + QStringLiteral("/risposta"),
                                         bustaStore))
                      .stato,
                  200);
        const Json storeGestito = co_await t->anna.prossimo(QStringLiteral("store-gestito"));
        EXPECT_EQ(storeGestito["store"], u8(idStore));
        EXPECT_EQ(storeGestito["esito"], "salvata");
        // What the devices are shown here is the name of the device that answered, not its public
        // key.
        EXPECT_EQ(storeGestito["da"], "telefono");
        // The host collects the outcome of a store from the same place, by id, as the answer to a
        // request.
        EXPECT_EQ((co_await t->esito(t->hostAnna, idStore)).corpo["stato"], "risposta");

        const QString idAmend = QStringLiteral("amend-rotazione");
        richiedi((co_await t->invia(t->hostAnna.amend(idAmend, QStringLiteral("sito/db")))).stato == 200,
                 "amend rifiutato");
        EXPECT_TRUE(co_await t->carlo.arrivato(QStringLiteral("amend")));
        // The outcome is a refusal this time, so there is no collection to name and the field is
        // null; the relay passes on a negative outcome like a positive one.
        const Json esitoAmend{{"richiesta", u8(idAmend)},
                              {"esito", "rifiutata"},
                              {"voce", "sito/db"},
                              {"raccolta", nullptr},
                              {"id_vault", "abcdefgh12"},
                              {"nota", nullptr},
                              {"creata", t->protocollo.adesso()}};
        const Json bustaAmend{
            {"busta", t->protocollo.busta(QStringLiteral("amend-result"), esitoAmend, t->kAnna)}};
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/amend/") + idAmend + QStringLiteral("/risposta"),
                                         bustaAmend))
                      .stato,
                  200);
        EXPECT_EQ((co_await t->carlo.prossimo(QStringLiteral("amend-gestito")))["amend"], u8(idAmend));

        // The same list of actions goes out from two computers: Carlo's gets 403 and Anna's
        // passes, so the difference lies in whose computer asks and not in what it asks.
        const Json azioni = Json::array({Json{{"tipo", "ambito+"}, {"dati", {{"nome", "blog"}}}}});
        EXPECT_EQ((co_await t->invia(t->hostCarlo.proposta(QStringLiteral("proposta-carlo"), azioni))).stato,
                  403)
            << "only an owner's computer proposes";
        const QString idProposta = QStringLiteral("proposta-anna");
        richiedi((co_await t->invia(t->hostAnna.proposta(idProposta, azioni))).stato == 200,
                 "proposta rifiutata");
        // A proposal goes to the owner's devices. Anna's second one has it when Carlo's silence is
        // checked, so that silence is not mere delay.
        EXPECT_TRUE(co_await t->anna2.arrivato(QStringLiteral("proposta")));
        EXPECT_FALSE(co_await t->carlo.arrivato(QStringLiteral("proposta")));
        // The time of a proposal's outcome is called `creato`, while the outcomes of store and
        // amend above call it `creata`; the two names are not interchangeable.
        const Json esitoProposta{{"proposta", u8(idProposta)},
                                 {"esito", "approvata"},
                                 {"nota", nullptr},
                                 {"creato", t->protocollo.adesso()}};
        // The outcome travels as the bare envelope too.
        const Json bustaProposta =
            t->protocollo.busta(QStringLiteral("proposta-esito"), esitoProposta, t->kAnna);
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/proposte/esito"), bustaProposta)).stato, 200);
        EXPECT_EQ((co_await t->anna2.prossimo(QStringLiteral("proposta-gestita")))["proposta"],
                  u8(idProposta));
    }(this));
}

// The devices' own rules for what an agent writes, applied at the relay's door.
TEST_F(Richieste, ScrittureCheIDispositiviScarterebberoNonEntrano)
{
    attendi([](Richieste* t) -> QCoro::Task<> {
        co_await t->fonda();
        struct Caso
        {
            const char* nome;
            Json busta;
            const char* errore;
        };
        // The action itself is well formed, but it would put a new key into the group. Such an
        // action has to be signed by a person's device and may not come in as an agent's proposal.
        const Json azioneDiChiavi =
            Json::array({Json{{"tipo", "dispositivo+"}, {"dati", {{"pub", u8(t->kHostCarlo.pub())}}}}});
        // The rows differ from writings accepted elsewhere in one thing each: `sito/nuova` in
        // `Progetto sito` is a store the relay takes, so the colon, the empty collection or the
        // kind of action is what gets refused.
        const Caso casi[] = {
            {"a store's name with a colon",
             t->hostAnna.store(QStringLiteral("store-due-punti"), QStringLiteral("sito/a:b"),
                               QStringLiteral("Progetto sito")),
             "nome della voce con «:»"},
            {"a store with no collection",
             t->hostAnna.store(QStringLiteral("store-senza-raccolta"), QStringLiteral("sito/nuova"),
                               QString()),
             "raccolta non valida"},
            {"a proposal to add a key",
             t->hostAnna.proposta(QStringLiteral("proposta-chiave"), azioneDiChiavi),
             "proposta con azioni non ammesse"},
        };
        for (const Caso& c : casi) {
            const RispostaPostino r = co_await t->invia(c.busta);
            EXPECT_EQ(r.stato, 400) << c.nome;
            // Compares the start of the message, which leaves the relay free to add details after
            // the reason.
            EXPECT_TRUE(r.errore().startsWith(QString::fromUtf8(c.errore)))
                << c.nome << ": " << r.errore().toStdString();
        }
    }(this));
}

// Devices read no message over 4 MiB. Two large stores wait; a device that
// logs in gets both, one after the other, and is not cut as a slow reader.
// A store whose push would not fit is refused before anyone holds it.
TEST_F(Richieste, BusteGrandiArrivanoAChiEntraDopoUnaAllaVolta)
{
    attendi([](Richieste* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QString nome = QStringLiteral("sito/nuova");
        const QString raccolta = QStringLiteral("Progetto sito");
        // One recipient with as many bytes of filler as asked for. The relay does not open a seal,
        // so the filler does as well as a real one and the size can be chosen freely.
        const auto sigilli = [&](qsizetype byte) {
            return Json{{u8(t->kAnna.pub()), std::string(static_cast<std::size_t>(byte), 'A')}};
        };
        // Written in sorted order, because the ids that arrive are sorted before being compared
        // with this list.
        const QStringList ids{QStringLiteral("store-grande-1"), QStringLiteral("store-grande-2")};
        for (const QString& id : ids) {
            // Data in an envelope takes about 4 bytes for every 3, the ratio the loop below uses
            // too. 1700 KiB of filler thus becomes some 2267 KiB: one such store fits in a 4 MiB
            // message and two together do not, so the relay has to send them apart.
            const RispostaPostino r =
                co_await t->invia(t->hostAnna.store(id, nome, raccolta, sigilli(1700 * 1024)));
            richiedi(r.stato == 200, "store grande rifiutato");
        }

        // A body the relay takes (at most 4 MiB) whose push is a few bytes too long.
        qsizetype byte = 3 * 1024 * 1024;
        Json troppo;
        // Searches for the size by correction, since the exact overhead of the envelope is not
        // known beforehand. The body is built, measured and adjusted, at most eight times; leaving
        // with `break` keeps in `troppo` the very body that was measured.
        for (int prova = 0; prova < 8; ++prova) {
            troppo = Json{
                {"busta", t->hostAnna.store(QStringLiteral("store-troppo"), nome, raccolta, sigilli(byte))}};
            // How far the body is from a target 8 bytes short of 4 MiB. Accepting 0 to 7 puts the
            // body 8 to 15 bytes under the limit: small enough to be taken in, with too little
            // room left for what a push adds around it.
            const qsizetype manca = (4 << 20) - 8 - static_cast<qsizetype>(troppo.dump().size());
            if (manca >= 0 && manca < 8)
                break;
            // Turns a difference in the encoded body into one in the filler: a body 1000 bytes too
            // long gives `manca` -1000 and takes off 750 bytes of filler, which are 1000 once
            // encoded.
            byte += manca * 3 / 4;
        }
        const RispostaPostino r = co_await t->http.post(QStringLiteral("/v1/host/richieste"), troppo);
        EXPECT_EQ(r.stato, 413) << r.errore().toStdString();
        // The text sets this 413 apart from the one for a body that is itself too large: this body
        // is within the limit, and it is the message to the devices that would not be.
        EXPECT_TRUE(r.errore().contains(QLatin1String("i dispositivi leggono"))) << r.errore().toStdString();

        // Anna connects after the stores were sent, so what she gets is what the relay kept for
        // her and not a live push.
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");
        QStringList arrivati;
        for (int i = 0; i < 2; ++i) {
            const Json m = co_await t->anna.prossimo(QStringLiteral("store"), std::chrono::seconds(15));
            arrivati.append(testoDi(t->protocollo.apri(m["busta"], QStringLiteral("store"))["id"]));
        }
        arrivati.sort();
        EXPECT_EQ(arrivati, ids);
        // Stays connected well after the large messages, to give a cut for slow reading the time
        // to happen. Sleeping with co_await keeps the event loop running, so a closed socket would
        // be noticed.
        co_await QCoro::sleepFor(std::chrono::seconds(10));
        EXPECT_TRUE(t->anna.collegato()) << "cut as a slow reader";
        // Nothing beyond the two: neither a repeat of them nor the store that was refused.
        EXPECT_FALSE(co_await t->anna.arrivato(QStringLiteral("store")));
    }(this));
}

// --- deposits -----------------------------------------------------------------

class Depositi : public GruppoSulPostino
{};

// With a permission in force and a deposit made under it, a request is answered at once by the
// relay alone. The test then changes one condition at a time and ends by revoking the permission,
// and each time the request goes back to waiting for a device.
TEST_F(Depositi, UnPermessoInVigoreRispondeSenzaDispositivi)
{
    attendi([](Depositi* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QString voce = QStringLiteral("sito/db");
        const QString sessionePub = t->hostAnna.sessione().pub();
        const Json permesso =
            t->registro.datiPermesso(QStringLiteral("permesso-sessione"), voce, t->kHostAnna.pub(),
                                     QStringLiteral("sessione-sempre"), sessionePub, std::nullopt);
        // The permission has to be in the ledger before its deposit: a deposit that finds no
        // permission is refused.
        co_await t->pubblica(t->registro.permesso(t->kAnna, permesso));

        const Json campi{{"password", "s3greta"}};
        // Varies just the key the deposit is sealed for, so the refused and the accepted one below
        // differ in nothing else.
        const auto deposito = [&](const QString& bustaPub) {
            return t->deposito(QStringLiteral("permesso-sessione"), voce, bustaPub, campi, t->kAnna);
        };
        // The same computer with another session, hence another public key. The permission is tied
        // to the session, so sharing the computer is not enough.
        const QString altraSessione = HostDiProva(t->kHostAnna, t->protocollo, 2).sessione().pub();
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/depositi"), deposito(altraSessione))).stato, 400)
            << "a deposit sealed for someone else than the permission's subject";
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/depositi"), deposito(sessionePub))).stato, 200);

        // No device is connected.
        const QStringList password{QStringLiteral("password")};
        const RispostaPostino r =
            co_await t->invia(t->hostAnna.richiesta(QStringLiteral("dal-deposito"), voce, password));
        richiedi(r.stato == 200, "richiesta rifiutata");
        EXPECT_EQ(r.corpo["stato"], "deposito");
        EXPECT_EQ(r.corpo["da"], u8(t->kAnna.pub()));
        // Opens the served envelope as the host would: the seal yields to the session's own key,
        // which shows that the relay handed over the very thing that was deposited without reading
        // it.
        const Json dati = t->protocollo.apri(r.corpo["busta"], QStringLiteral("deposito"));
        const Json valori = t->protocollo.dissigilla(testoDi(dati["sigillo"]), t->hostAnna.sessione());
        EXPECT_EQ(valori["campi"]["password"], "s3greta");

        struct Caso
        {
            const char* nome;
            Json busta;
        };
        const QStringList conTotp{QStringLiteral("password"), QStringLiteral("totp")};
        // Each row departs from the served request in one respect: the fields, the session or the
        // item. None of them is an error; the deposit does not apply, and the request is put to
        // the devices as "in-attesa".
        const Caso aiDispositivi[] = {
            {"un campo che il permesso non copre",
             t->hostAnna.richiesta(QStringLiteral("con-totp"), voce, conTotp)},
            {"un'altra sessione", HostDiProva(t->kHostAnna, t->protocollo, 2)
                                      .richiesta(QStringLiteral("altra-sessione"), voce, password)},
            {"un'altra voce",
             t->hostAnna.richiesta(QStringLiteral("altra-voce"), QStringLiteral("sito/web"), password)},
        };
        for (const Caso& c : aiDispositivi) {
            const RispostaPostino a = co_await t->invia(c.busta);
            EXPECT_EQ(a.corpo["stato"], "in-attesa") << c.nome;
        }

        co_await t->pubblica(t->registro.permessoMeno(t->kAnna, QStringLiteral("permesso-sessione")));
        // A new id is needed: the earlier request sent again would be told its own state and would
        // not be judged against the revoked permission.
        const RispostaPostino revocato =
            co_await t->invia(t->hostAnna.richiesta(QStringLiteral("dopo-la-revoca"), voce, password));
        EXPECT_EQ(revocato.corpo["stato"], "in-attesa") << "a revoked permission serves nothing";
    }(this));
}

// Here the permission is tied to a token instead of a session, so any session that proves it holds
// the token is served. The proof is a signature over the request itself.
TEST_F(Depositi, IlTokenVaProvato)
{
    attendi([](Depositi* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QByteArray token = t->protocollo.tokenNuovo();
        // One token gives two public keys with separate uses: the deposit is sealed for
        // `bustaPub`, while `firmaPub` stands in the permission and in the request and is what the
        // proof is checked against.
        const auto [bustaPub, firmaPub] = t->protocollo.tokenPubbliche(token);
        const QString voce = QStringLiteral("sito/db");
        co_await t->pubblica(t->registro.permesso(
            t->kAnna,
            t->registro.datiPermesso(QStringLiteral("permesso-token"), voce, t->kHostAnna.pub(),
                                     QStringLiteral("token-sempre"), bustaPub, std::nullopt, firmaPub)));
        const Json campi{{"password", "s3greta"}};
        const Json deposito = t->deposito(QStringLiteral("permesso-token"), voce, bustaPub, campi, t->kAnna);
        richiedi((co_await t->http.post(QStringLiteral("/v1/depositi"), deposito)).stato == 200,
                 "deposito rifiutato");

        // Another session of the same computer, holding the token.
        HostDiProva altra(t->kHostAnna, t->protocollo, 3);
        const QStringList password{QStringLiteral("password")};
        const Json richiesta = altra.richiesta(QStringLiteral("col-token"), voce, password, firmaPub);
        // The signature is made over this one request with the token's signing key, the second of
        // its pair, so it cannot be carried over to another request.
        const QString prova = t->protocollo.firmaToken(richiesta, t->protocollo.tokenChiavi(token).second);
        const RispostaPostino buona = co_await t->invia(richiesta, prova);
        EXPECT_EQ(buona.corpo["stato"], "deposito");

        const Json falsa = altra.richiesta(QStringLiteral("token-falso"), voce, password, firmaPub);
        // A wrong proof is an error, not a request that falls back to the devices: whoever claims
        // the token must show it.
        const RispostaPostino r = co_await t->invia(falsa, QStringLiteral("AAAA"));
        EXPECT_EQ(r.stato, 400);
        EXPECT_EQ(r.errore(), QStringLiteral("prova del token non valida"));
    }(this));
}

// A deposit replays well: the relay keeps only the newest, and only within the clock window.
TEST_F(Depositi, FuoriTempoOPiùVecchioDiQuelloTenuto)
{
    attendi([](Depositi* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QString voce = QStringLiteral("sito/db");
        const QString sessionePub = t->hostAnna.sessione().pub();
        const QString id = QStringLiteral("permesso-tempo");
        co_await t->pubblica(
            t->registro.permesso(t->kAnna, t->registro.datiPermesso(id, voce, t->kHostAnna.pub(),
                                                                    QStringLiteral("sessione-sempre"),
                                                                    sessionePub, std::nullopt)));
        // Read once, so that all the rows are relative to the same second even if the loop runs
        // into the next one.
        const qint64 ora = t->protocollo.adesso();
        struct Caso
        {
            const char* nome;
            qint64 creato;
            int stato;
        };
        // The rows build on each other. The third leaves a deposit dated `ora`; against it `ora -
        // 20` is in the window yet older, hence 409, `ora` again is not older and passes, and `ora
        // + 5` replaces it. The first two leave nothing behind, being 1000 seconds off either way.
        const Caso casi[] = {
            {"from before the clock window", ora - 1000, 400},
            {"from after the clock window", ora + 1000, 400},
            {"in the window", ora, 200},
            {"older than the one kept", ora - 20, 409},
            {"as old as the one kept", ora, 200},
            {"newer than the one kept", ora + 5, 200},
        };
        const Json campi{{"password", "s3greta"}};
        for (const Caso& c : casi) {
            const Json deposito = t->deposito(id, voce, sessionePub, campi, t->kAnna, c.creato);
            const RispostaPostino r = co_await t->http.post(QStringLiteral("/v1/depositi"), deposito);
            EXPECT_EQ(r.stato, c.stato) << c.nome << ": " << r.errore().toStdString();
        }
    }(this));
}

// --- time and restarts ------------------------------------------------------------

class Scadenze : public GruppoSulPostino
{
public:
    // Requests live two seconds here, so a test can see one expire without a long wait.
    Scadenze()
        : GruppoSulPostino({QStringLiteral("--durata-richieste"), QStringLiteral("2")})
    {}
};

TEST_F(Scadenze, UnaRichiestaSenzaRispostaScade)
{
    attendi([](Scadenze* t) -> QCoro::Task<> {
        co_await t->fonda();
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");
        const QString id = QStringLiteral("senza-risposta");
        const QStringList password{QStringLiteral("password")};
        richiedi((co_await t->invia(t->hostAnna.richiesta(id, QStringLiteral("sito/db"), password))).stato ==
                     200,
                 "richiesta rifiutata");
        co_await t->anna.prossimo(QStringLiteral("richiesta"));

        // The wait may last ten seconds and the request lives two, so it is the expiry that
        // settles what the host is told.
        const RispostaPostino e = co_await t->esito(t->hostAnna, id, 10);
        EXPECT_EQ(e.corpo["stato"], "scaduta");
        // Devices hear of an expiry through the same message as of an answer, with "scaduta" as
        // the outcome, so an open request can be closed on their side in either case.
        const Json gestita = co_await t->anna.prossimo(QStringLiteral("gestita"));
        EXPECT_EQ(gestita["esito"], "scaduta");
        const RispostaPostino tardi = co_await t->http.post(
            QStringLiteral("/v1/risposte"), t->risposta(t->anna, id, QStringLiteral("approvata")));
        // 410 for a request that ran out, whereas one already answered gives 409: the device can
        // tell its user which of the two happened.
        EXPECT_EQ(tardi.stato, 410);
    }(this));
}

// Past "scade" a colleague's devices read nothing, log in nowhere, and are cut off at that second.
TEST_F(Scadenze, UnaPersonaScadutaPerdeLAccesso)
{
    attendi([](Scadenze* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QString carloEmail = QStringLiteral("carlo@esempio.it");
        // Two seconds must be enough for publishing the entry, connecting and reading below; those
        // checks hold while Carlo is still in, and they are what gives meaning to the refusals
        // after.
        const qint64 scade = t->protocollo.adesso() + 2;
        t->registro.fissaCreato(t->protocollo.adesso() + 1);
        const QStringList progetti{QStringLiteral("sito")};
        // Carlo is already in the group: a new entry for the same address, with the same project,
        // gives him an expiry.
        Json breve = t->registro.persona(t->kAnna, carloEmail, QStringLiteral("collega"), progetti, scade);
        co_await t->pubblica(std::move(breve));
        richiedi(co_await t->carlo.collegati(t->postino.indirizzoWs()),
                 "carlo non entra prima della scadenza");
        richiedi((co_await t->leggiRegistro(t->kCarlo)).size() > 1, "carlo non legge prima della scadenza");

        // Waited for on the socket that is already open: Carlo does nothing here, so the message
        // comes from the relay's own watch on the time.
        const Json congedo = co_await t->carlo.prossimo(QStringLiteral("errore"), std::chrono::seconds(5));
        // The cut may not come early: Carlo keeps his access up to the second named in the entry.
        EXPECT_GE(t->protocollo.adesso(), scade);
        EXPECT_FALSE(testoDi(congedo["errore"]).isEmpty());

        // The header is signed properly by a key that is still in the ledger, so this is a 403
        // about the person and not a 401 about the signature.
        const RispostaPostino lettura =
            co_await t->http.getFirmato(QStringLiteral("/v1/registro?da=0"), t->kCarlo, t->protocollo);
        EXPECT_EQ(lettura.stato, 403);
        DispositivoDiProva ancora{t->kCarlo, t->protocollo};
        EXPECT_FALSE(co_await ancora.collegati(t->postino.indirizzoWs()));

        // An entry he signs now, dated before his expiry, is judged now.
        t->registro.fissaCreato(scade - 1);
        const Json host = t->registro.host(t->kCarlo, chiave(40).pub());
        const RispostaPostino retrodatata = co_await t->http.post(QStringLiteral("/v1/registro"), host);
        EXPECT_EQ(retrodatata.stato, 422);
        // The entry is dated one second before the expiry, recent enough to pass the check on
        // time. The message shows that the relay judges the signer by its own clock: going by the
        // date in the entry, Carlo could go on signing after he had lost access.
        EXPECT_EQ(retrodatata.errore(),
                  QStringLiteral("firmata da un dispositivo di una persona tolta o scaduta"));
    }(this));
}

TEST_F(Scadenze, IlComputerDiUnCollegaScadutoNonHaNulla)
{
    attendi([](Scadenze* t) -> QCoro::Task<> {
        co_await t->fonda();
        // One second more than in the test before, since a permission, a deposit and a first
        // request all have to go through before the expiry.
        const qint64 scade = t->protocollo.adesso() + 3;
        t->registro.fissaCreato(t->protocollo.adesso() + 1);
        const QStringList progetti{QStringLiteral("sito")};
        co_await t->pubblica(t->registro.persona(t->kAnna, QStringLiteral("carlo@esempio.it"),
                                                 QStringLiteral("collega"), progetti, scade));
        // An owner's permission for any computer, held by Carlo's session, and its deposit.
        const QString sessionePub = t->hostCarlo.sessione().pub();
        // Signed by Anna and open to any computer, so nothing in the permission itself ends with
        // Carlo. Whatever stops the second request has to come from the state of the person behind
        // the computer.
        const Json permesso = t->registro.datiPermesso(
            QStringLiteral("permesso-di-carlo"), QStringLiteral("sito/db"), QStringLiteral("*"),
            QStringLiteral("sessione-sempre"), sessionePub, std::nullopt);
        co_await t->pubblica(t->registro.permesso(t->kAnna, permesso));
        const Json campi{{"password", "s3greta"}};
        const RispostaPostino depositato =
            co_await t->http.post(QStringLiteral("/v1/depositi"),
                                  t->deposito(QStringLiteral("permesso-di-carlo"), QStringLiteral("sito/db"),
                                              sessionePub, campi, t->kAnna));
        EXPECT_EQ(depositato.stato, 200) << depositato.errore().toStdString();
        const QStringList password{QStringLiteral("password")};
        const RispostaPostino prima = co_await t->invia(t->hostCarlo.richiesta(
            QStringLiteral("prima-della-scadenza"), QStringLiteral("sito/db"), password));
        // Shows that the permission and the deposit work, without which the refusal after the
        // expiry would prove nothing.
        EXPECT_EQ(prima.corpo["stato"], "deposito") << prima.corpo.dump();

        // Waits on the same clock that `scade` was taken from, in short sleeps that let the event
        // loop run, rather than for a fixed time that might end too soon.
        while (t->protocollo.adesso() < scade)
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
        const RispostaPostino dopo = co_await t->invia(
            t->hostCarlo.richiesta(QStringLiteral("dopo-la-scadenza"), QStringLiteral("sito/db"), password));
        EXPECT_EQ(dopo.stato, 403) << "served: " << dopo.corpo.dump();
        // A refused computer gets no envelope with the error, even though the deposit is still
        // there and its permission was not revoked.
        EXPECT_FALSE(dopo.corpo.contains("busta"));
    }(this));
}

class Riavvio : public GruppoSulPostino
{};

// Restarts the relay twice, first with a request and a pairing waiting and then with an answer not
// yet collected: what was accepted has to come from the store, as a new process starts with no
// memory of it.
TEST_F(Riavvio, LeRichiesteInAttesaSopravvivonoERitornanoAiDispositivi)
{
    attendi([](Riavvio* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QString id = QStringLiteral("attraverso-il-riavvio");
        const QStringList password{QStringLiteral("password")};
        richiedi((co_await t->invia(t->hostAnna.richiesta(id, QStringLiteral("sito/db"), password))).stato ==
                     200,
                 "richiesta rifiutata");
        const Json pareggio{{"tipo", "dispositivo"}, {"pub", u8(chiave(30).pub())}, {"nome", "tablet"}};
        richiedi((co_await t->http.post(QStringLiteral("/v1/abbinamenti"), pareggio)).stato == 200,
                 "abbinamento rifiutato");

        t->postino.riavvia();

        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");
        const Json m = co_await t->anna.prossimo(QStringLiteral("richiesta"));
        EXPECT_EQ(t->protocollo.apri(m["busta"])["id"], u8(id));
        // The pairing asked for before the restart is offered again too, at login, like the
        // request.
        EXPECT_EQ((co_await t->anna.prossimo(QStringLiteral("abbinamento")))["pub"], u8(chiave(30).pub()));

        // Opened on the restarted process, so the answer below has to find and wake a wait on a
        // request that this process did not receive itself.
        auto attesa = t->esito(t->hostAnna, id, 20);
        EXPECT_EQ((co_await t->http.post(QStringLiteral("/v1/risposte"),
                                         t->risposta(t->anna, id, QStringLiteral("approvata"))))
                      .stato,
                  200);
        const RispostaPostino e = co_await std::move(attesa);
        EXPECT_EQ(e.corpo["stato"], "risposta");

        // The answer itself survives the next restart until its host collects it.
        t->postino.riavvia();
        EXPECT_EQ((co_await t->esito(t->hostAnna, id)).corpo["stato"], "risposta");
        RispostaPostino letto =
            co_await t->http.getFirmato(QStringLiteral("/v1/registro?da=0"), t->kAnna, t->protocollo);
        // Still the seven entries of `fonda`: two restarts neither lost one nor wrote one twice.
        EXPECT_EQ(letto.corpo["voci"].size(), 7u);
    }(this));
}

// --- a commit the store refuses -------------------------------------------------------

// A small file system of the test's own as the relay's data folder, filled to
// its last page on demand: a real full disk, on which SQLite's COMMIT fails.
// Mounting a tmpfs needs root with the right to mount (CI's machine has both).
class DiscoPiccolo
{
public:
    DiscoPiccolo()
    {
        const QStringList opzioni{QStringLiteral("-t"),    QStringLiteral("tmpfs"),
                                  QStringLiteral("-o"),    QStringLiteral("size=16m,mode=0700"),
                                  QStringLiteral("tmpfs"), m_punto.path()};
        // Without root the mount is not even tried. `execute` gives the exit code, or a negative
        // number when the program cannot be started, so comparing with 0 also covers a machine
        // with no `mount`.
        m_montato = ::geteuid() == 0 && QProcess::execute(QStringLiteral("mount"), opzioni) == 0;
    }
    ~DiscoPiccolo()
    {
        // Runs before the members are destroyed, so the file system is gone by the time `m_punto`
        // removes its folder. A folder that was not mounted is left to `m_punto` alone.
        if (m_montato)
            QProcess::execute(QStringLiteral("umount"), {m_punto.path()});
    }

    bool montato() const { return m_montato; }
    QString cartella() const { return m_punto.path(); }
    // Writes until the file system refuses a single byte.
    void riempi() const
    {
        const QByteArray nome = QFile::encodeName(riempitivo());
        const int d = ::open(nome.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        richiedi(d >= 0, "riempitivo non creato");
        const QByteArray pezzo(64 * 1024, 'x');
        // Two passes, each ending at the first write that is refused or cut short: pieces of 64
        // KiB for speed, then single bytes for the rest. After the first pass alone a small write
        // could still find room, and the commit under test might succeed.
        for (const qsizetype quanti : {pezzo.size(), qsizetype{1}})
            while (::write(d, pezzo.constData(), static_cast<size_t>(quanti)) == quanti) {
            }
        ::close(d);
    }
    // Removing the filler gives the room back and leaves the relay's own files, on the same disk,
    // as they were.
    void svuota() const { QFile::remove(riempitivo()); }

private:
    QString riempitivo() const { return m_punto.filePath(QStringLiteral("riempitivo")); }

    QTemporaryDir m_punto;
    bool m_montato = false;
};

// The disk first, so that it is unmounted after the relay has stopped.
class ArchivioPieno : public DiscoPiccolo, public GruppoSulPostino
{
public:
    // `cartella()` can be called here because the disk is the first base and is complete before
    // the second is built. If the mount failed this is an ordinary temporary folder, and `SetUp`
    // skips the test.
    ArchivioPieno()
        : GruppoSulPostino({QStringLiteral("--dati"), cartella()})
    {}

    void SetUp() override
    {
        // The skips stand in `SetUp` and not in the constructor because GoogleTest leaves out the
        // test's body when `SetUp` skips.
        if (PostgresDiProva::richiesto())
            GTEST_SKIP() << "on a shared database every write stands alone: no batch to refuse";
        // A container without the right to mount (root or not) cannot fill a
        // disk of its own; the skip says so in the test's output.
        if (!montato())
            GTEST_SKIP() << "mount -t tmpfs non riuscito: serve root con il permesso di montare";
    }
};

// A device must not be told of an entry that was not stored. The disk is filled, a commit fails,
// and the relay has to say so, stop and send nothing; once there is room, a new start takes the
// same entry as if it had not been sent before.
TEST_F(ArchivioPieno, UnCommitRifiutatoNonMandaNullaENonLasciaBuchi)
{
    attendi([](ArchivioPieno* t) -> QCoro::Task<> {
        using namespace std::chrono_literals;
        co_await t->fonda();
        richiedi(co_await t->anna.collegati(t->postino.indirizzoWs()), "anna non entra");
        // The ledger as it was before the failure, used twice below: its length must be unchanged
        // after the restart, and its last number gives the next place.
        const QList<Json> prima = co_await t->leggiRegistro(t->kAnna);
        // Kept and posted twice, identical. Had the failed attempt left a trace in the store, the
        // second would be refused as already in the ledger.
        const Json tablet = t->registro.dispositivo(t->kAnna, chiave(31).pub());

        t->riempi();
        const RispostaPostino rifiutata = co_await t->http.post(QStringLiteral("/v1/registro"), tablet);
        EXPECT_EQ(rifiutata.stato, 503) << rifiutata.errore().toStdString();
        // It stops by itself, and its sockets close with it, after whatever it sent on them.
        EXPECT_EQ(co_await t->postino.uscita(10s), std::optional<int>(1));
        // Waits at most 500 times 10 ms, five seconds, for the socket to close. The sleeps let the
        // event loop deliver whatever the relay sent before it went.
        for (int i = 0; i < 500 && t->anna.collegato(); ++i)
            co_await QCoro::sleepFor(10ms);
        EXPECT_FALSE(t->anna.collegato());
        // No time is allowed because none is needed: the socket is closed, so anything that was
        // sent has arrived already.
        EXPECT_FALSE(co_await t->anna.arrivato(QStringLiteral("registro"), 0ms))
            << "pushed before its commit";
        EXPECT_FALSE(co_await t->anna.arrivato(QStringLiteral("storico"), 0ms)) << "pushed before its commit";

        // With room again, a new start reads what the file holds: the entry takes the next place.
        t->svuota();
        t->postino.avvia();
        EXPECT_EQ((co_await t->leggiRegistro(t->kAnna)).size(), prima.size());
        DispositivoDiProva annaDiNuovo{t->kAnna, t->protocollo};
        richiedi(co_await annaDiNuovo.collegati(t->postino.indirizzoWs()), "anna non rientra");
        const RispostaPostino accettata = co_await t->http.post(QStringLiteral("/v1/registro"), tablet);
        EXPECT_EQ(accettata.stato, 200) << accettata.errore().toStdString();
        // The place right after the last stored entry. A number used up by the failed attempt
        // would show as a gap, here and in the walk over the whole ledger below.
        const qint64 seq = prima.back()["seq"].get<qint64>() + 1;
        EXPECT_EQ(accettata.corpo["seq"], seq);
        EXPECT_EQ((co_await annaDiNuovo.prossimo(QStringLiteral("registro")))["voci"][0]["seq"], seq);
        const QList<Json> dopo = co_await t->leggiRegistro(t->kAnna);
        for (qsizetype i = 1; i < dopo.size(); ++i)
            EXPECT_EQ(dopo[i]["seq"].get<qint64>(), dopo[i - 1]["seq"].get<qint64>() + 1) << i;
    }(this));
}

// --- files and bad input ---------------------------------------------------------------

class Difese : public ::testing::Test
{
public:
    // Reads `cartella` and starts the relay on a folder that is already filled, thanks to the
    // order in which the members are declared.
    Difese()
        : postino({QStringLiteral("--rilasci"), QDir(cartella.path()).filePath(QStringLiteral("rilasci"))})
        , http(postino.indirizzo())
    {}

    // Fills a release folder with one manifest and a symbolic link, and puts the file the link
    // points to outside that folder. It returns its argument just so that it can serve as a
    // member's initialiser. The files are closed when it returns, so their contents are written by
    // then.
    static QString preparaRilasci(const QString& base)
    {
        QDir(base).mkpath(QStringLiteral("rilasci"));
        QFile f(QDir(base).filePath(QStringLiteral("rilasci/versioni.json")));
        f.open(QIODevice::WriteOnly);
        f.write(R"({"v":1,"tipo":"versioni"})");
        // A real file next to the release folder. Two of the cases below aim at it, so their 404
        // cannot be put down to a missing file.
        QFile segreto(QDir(base).filePath(QStringLiteral("segreto.txt")));
        segreto.open(QIODevice::WriteOnly);
        segreto.write("non si legge");
        QFile::link(QDir(base).filePath(QStringLiteral("segreto.txt")),
                    QDir(base).filePath(QStringLiteral("rilasci/collegamento.json")));
        return base;
    }

    QTemporaryDir cartella;
    // Declared after `cartella` and before `postino`, because members are initialised in the order
    // of declaration: the folder exists first, is filled next, and the relay starts last. Moving
    // this line would start the relay on an empty folder.
    QString preparata = preparaRilasci(cartella.path());
    PostinoDiProva postino;
    Http http;
};

TEST_F(Difese, RilasciEIngressiSbagliati)
{
    attendi([](Difese* t) -> QCoro::Task<> {
        const RispostaPostino manifesto = co_await t->http.get(QStringLiteral("/scarica/versioni.json"));
        EXPECT_EQ(manifesto.stato, 200);
        EXPECT_EQ(manifesto.tipo, "application/json");
        EXPECT_EQ(manifesto.corpo["tipo"], "versioni");

        struct Caso
        {
            const char* nome;
            QString percorso;
            QByteArray corpo; // empty: GET
            int stato;
        };
        // `..%2F` is `../` with its slash encoded, so the path has no plain slash for a simple
        // check to see. The large body is 5 MiB of blanks against a limit of 4 MiB. The last row
        // gets 409 because no group was founded in this fixture, where a pairing has nothing to
        // join.
        const Caso casi[] = {
            {"fuori dalla cartella", QStringLiteral("/scarica/..%2Fsegreto.txt"), {}, 404},
            {"file nascosto", QStringLiteral("/scarica/.versioni.json"), {}, 404},
            {"collegamento simbolico", QStringLiteral("/scarica/collegamento.json"), {}, 404},
            {"percorso sconosciuto", QStringLiteral("/v1/niente"), {}, 404},
            {"corpo non JSON", QStringLiteral("/v1/registro"), "non json", 400},
            {"corpo troppo grande", QStringLiteral("/v1/registro"), QByteArray(5 << 20, ' '), 413},
            {"abbinamento prima del gruppo", QStringLiteral("/v1/abbinamenti"), R"({"tipo":"host"})", 409},
        };
        for (const Caso& c : casi) {
            RispostaPostino r;
            // `postGrezzo` sends the bytes as they are, which the cases with a body need: one of
            // them is not JSON at all.
            if (c.corpo.isEmpty())
                r = co_await t->http.get(c.percorso);
            else
                r = co_await t->http.postGrezzo(c.percorso, c.corpo);
            EXPECT_EQ(r.stato, c.stato) << c.nome;
            EXPECT_EQ(r.tipo, "application/json") << c.nome;
            EXPECT_FALSE(r.errore().isEmpty()) << c.nome;
        }
    }(this));
}

// The download page: what the signed manifest lists, escaped; nothing
// without a readable manifest; and no page at all without --rilasci.
// What the release folder of the page's test holds: a manifest signed by
// `chiave`, or (with another signer named) one whose signature fails.
void scriviManifest(const QString& cartella, const Firmatario& chiave, bool falso)
{
    // The values are chosen for the page's checks: markup in the note and in a platform's name, to
    // be escaped, and one hash with capitals, which the page must show in lower case.
    const Json dati = Json::parse(R"({"versione": "0.8.0", "creato": 1800000000,
        "note": "<script>alert(1)</script> & più",
        "file": {"linux-x64": {"nome": "serrapasso-0.8.0-linux-x64.tar.gz", "byte": 1234,
                               "sha256": "ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
                 "deb-amd64/postino": {"nome": "postino_0.8.0_amd64.deb", "byte": 99,
                               "sha256": "0000000000000000000000000000000000000000000000000000000000000000"},
                 "<b>altro</b>": {"nome": "x.bin", "byte": 1,
                               "sha256": "1111111111111111111111111111111111111111111111111111111111111111"}}})");
    Json busta = Protocollo().busta(QStringLiteral("versioni"), dati, chiave);
    // The key named in the envelope is changed after signing while the signature stays, so the two
    // no longer belong together. The contents remain intact and readable, and only checking the
    // signature can reveal the difference.
    if (falso)
        busta["chiave"] = u8(Firmatario::daSeme(QByteArray(32, 's')).pub());
    QFile f(QDir(cartella).filePath(QStringLiteral("versioni.json")));
    // Truncates, so a second call on the same folder replaces the manifest. The file is closed at
    // the end of the function, before a relay is asked for the page.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QByteArray::fromStdString(busta.dump()));
}

// The download page: what the signed manifest lists, escaped; nothing
// without a manifest whose signature holds; and no page without --rilasci.
TEST(PaginaDownload, DalManifestFirmatoEScappata)
{
    QTemporaryDir cartella;
    // A fixed seed gives the same key at each run; its public part is among the texts the page has
    // to show.
    const Firmatario chiave = Firmatario::daSeme(QByteArray(32, 'r'));
    scriviManifest(cartella.path(), chiave, false);
    // What the page must contain, in the form the reader gets: the hash in lower case although the
    // manifest has capitals, the markup escaped, and the signer's public key.
    const QStringList attesi{
        QStringLiteral("Serrapasso 0.8.0"),
        QStringLiteral("serrapasso-0.8.0-linux-x64.tar.gz"),
        QStringLiteral("postino_0.8.0_amd64.deb"),
        QStringLiteral("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"),
        QStringLiteral("href=\"/scarica/serrapasso-0.8.0-linux-x64.tar.gz\""),
        QStringLiteral("(1234)"),
        QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; più"),
        QStringLiteral("&lt;b&gt;altro&lt;/b&gt;"),
        QStringLiteral("sudo apt install ./serrapasso_*.deb ./serrapasso-tessel_*.deb"),
        QStringLiteral("sha256sum"),
        chiave.pub()};
    // The values are passed as parameters and taken by value, so the coroutine's frame owns them
    // for as long as it runs. The folder itself belongs to the test and outlives the call.
    attendi([](QString rilasci, Firmatario firmatario, QStringList testi) -> QCoro::Task<> {
        PostinoDiProva postino({QStringLiteral("--rilasci"), rilasci});
        Http http(postino.indirizzo());
        const RispostaPostino r = co_await http.get(QStringLiteral("/"));
        EXPECT_EQ(r.stato, 200);
        EXPECT_EQ(r.tipo, "text/html; charset=utf-8");
        const QString pagina = QString::fromUtf8(r.grezzo);
        for (const QString& t : testi)
            EXPECT_TRUE(pagina.contains(t)) << t.toStdString();
        // The other half of the escaping check: the escaped form being present, as tested above,
        // would not exclude a raw copy elsewhere on the page.
        EXPECT_FALSE(pagina.contains(QStringLiteral("<script>")));
        EXPECT_FALSE(pagina.contains(QStringLiteral("<b>altro")));

        // Rewrites the manifest under the running relay: the next page has to follow the file as
        // it is now, not as it was at the start.
        scriviManifest(rilasci, firmatario, true);
        const RispostaPostino falso = co_await http.get(QStringLiteral("/"));
        EXPECT_EQ(falso.stato, 200);
        EXPECT_TRUE(QString::fromUtf8(falso.grezzo).contains(QStringLiteral("la firma non torna")));
        // With a signature that does not hold, nothing of the contents is shown, not even the
        // version. The page itself still answers 200 and gives the reason.
        EXPECT_FALSE(QString::fromUtf8(falso.grezzo).contains(QStringLiteral("0.8.0")));

        PostinoDiProva senza;
        Http altro(senza.indirizzo());
        const RispostaPostino nessuna = co_await altro.get(QStringLiteral("/"));
        EXPECT_EQ(nessuna.stato, 404);
        // Without `--rilasci` the root is a path like any other that does not exist, answered with
        // the JSON error of the API and not with a web page.
        EXPECT_EQ(nessuna.tipo, "application/json");
    }(cartella.path(), chiave, attesi));
}

} // namespace

namespace {

// --- what one connection may cost the relay ----------------------------------------

struct Grezzo
{
    QByteArray letto;
    // True if the connection was found closed before the time ran out; false means that the relay
    // was still holding it open.
    bool chiusa = false;
};

// Raw bytes on a fresh connection; what comes back until the relay closes it or `entro` passes.
QCoro::Task<Grezzo> grezzo(QUrl base, QByteArray invia, std::chrono::milliseconds entro)
{
    using namespace std::chrono;
    // The parameters are taken by value because the coroutine is suspended many times, and a
    // reference to the caller's temporary address or bytes could end before it does.
    QTcpSocket socket;
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    // One deadline for connecting and reading together, so `entro` bounds the whole exchange.
    const auto fine = steady_clock::now() + entro;
    // Connected, or already answered and closed (a refused connection is, at once).
    while (socket.state() != QAbstractSocket::ConnectedState &&
           socket.state() != QAbstractSocket::UnconnectedState && steady_clock::now() < fine)
        co_await QCoro::sleepFor(milliseconds(10));
    socket.write(invia);
    Grezzo g;
    while (steady_clock::now() < fine) {
        // Reads before looking at the state, so an answer that came together with the close is
        // kept. The last read after the loop does the same for bytes that came during the final
        // sleep.
        g.letto += socket.readAll();
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            g.chiusa = true;
            break;
        }
        co_await QCoro::sleepFor(milliseconds(20));
    }
    g.letto += socket.readAll();
    co_return g;
}

class Limiti : public ::testing::Test
{
public:
    // Small limits, so that they are reached in a test's time: four connections from one address,
    // and one second each for receiving a request and for staying idle.
    PostinoDiProva postino{{QStringLiteral("--connessioni-per-indirizzo"), QStringLiteral("4"),
                            QStringLiteral("--tempo-richiesta"), QStringLiteral("1"),
                            QStringLiteral("--tempo-inattivo"), QStringLiteral("1")}};
    Http http{postino.indirizzo()};
};

TEST_F(Limiti, UnaConnessioneNonFaTrattenereNullaSenzaFine)
{
    attendi([](Limiti* t) -> QCoro::Task<> {
        using namespace std::chrono_literals;
        // What the guard itself refuses is in test_guardia.cpp, against both servers.
        const QByteArray post =
            "POST /v1/host/richieste HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
        // 400,000 bytes, far below the 4 MiB a body may have, and with brackets that match.
        // Neither size nor form explains the refusal, which leaves the depth: a parser calling
        // itself once per level could exhaust its stack on this.
        const QByteArray profondo = QByteArray(200'000, '[') + QByteArray(200'000, ']');
        struct Caso
        {
            const char* nome;
            QByteArray invia;
            QByteArray inizio; // how the answer starts; empty: none at all
            bool chiusa;
        };
        // `text/plain` is among the types a browser lets a page of another site post without
        // asking the server first, so taking JSON under that label would open the route to such
        // pages; hence 415. The second row asks for the socket without the upgrade headers, which
        // HTTP answers with 426.
        const Caso casi[] = {
            {"testo semplice da un'altra pagina",
             "POST /v1/registro HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: "
             "2\r\n\r\n{}",
             "HTTP/1.1 415", false},
            {"socket senza upgrade", "GET /v1/dispositivi/ws HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 426",
             false},
            {"JSON annidato 200.000 volte",
             post + "Content-Length: " + QByteArray::number(profondo.size()) + "\r\n\r\n" + profondo,
             "HTTP/1.1 400", false},
        };
        for (const Caso& c : casi) {
            // `grezzo` goes on reading until the connection closes or the time is up, even after a
            // full answer. The longer time is for rows that expect a close, which the relay's
            // one-second limits bring about; the others need just time for the answer.
            const auto entro = c.chiusa ? 3500ms : 1000ms;
            const Grezzo g = co_await grezzo(QUrl(t->postino.indirizzo()), c.invia, entro);
            EXPECT_TRUE(g.letto.startsWith(c.inizio)) << c.nome << ": " << g.letto.left(80).toStdString();
            // Written as "not A, or B": when no answer is expected, nothing at all may have been
            // read. The check before it cannot see this, as any text starts with an empty one.
            EXPECT_TRUE(!c.inizio.isEmpty() || g.letto.isEmpty()) << c.nome;
            EXPECT_TRUE(!c.chiusa || g.chiusa) << c.nome;
        }
        // Still answering after all of it.
        EXPECT_EQ((co_await t->http.get(QStringLiteral("/v1/gruppo"))).stato, 200);
    }(this));
}

TEST_F(Limiti, TroppeConnessioniDaUnIndirizzo)
{
    attendi([](Limiti* t) -> QCoro::Task<> {
        using namespace std::chrono_literals;
        const QUrl base(t->postino.indirizzo());
        // Held by pointer because a socket object can be neither copied nor moved, which a vector
        // of plain values would need when it grows.
        std::vector<std::unique_ptr<QTcpSocket>> aperte;
        for (int i = 0; i < 4; ++i) {
            aperte.push_back(std::make_unique<QTcpSocket>());
            aperte.back()->connectToHost(base.host(), static_cast<quint16>(base.port()));
        }
        // `connectToHost` returns before the connection is made, so the relay gets a moment to
        // count all four. It has to stay well under the one-second limits, or the relay could
        // close the silent connections and free their places.
        co_await QCoro::sleepFor(200ms);
        const Grezzo oltre = co_await grezzo(base, "GET /v1/gruppo HTTP/1.1\r\nHost: x\r\n\r\n", 2000ms);
        EXPECT_TRUE(oltre.letto.startsWith("HTTP/1.1 429")) << oltre.letto.left(80).toStdString();
        // Destroying the sockets closes their connections. The pause after it lets the relay
        // notice and give the places back before the next call.
        aperte.clear();
        co_await QCoro::sleepFor(300ms);
        EXPECT_EQ((co_await t->http.get(QStringLiteral("/v1/gruppo"))).stato, 200)
            << "room again once they close";
    }(this));
}

} // namespace

namespace {

// --- what one caller may make the relay keep ---------------------------------------

class Tetti : public GruppoSulPostino
{
public:
    // Lets two pairings wait in the whole relay, a limit low enough to be met before the one on
    // calls from a single address.
    Tetti()
        : GruppoSulPostino({QStringLiteral("--abbinamenti-in-attesa"), QStringLiteral("2")})
    {}
};

TEST_F(Tetti, UnHostNonRiempieIlPostino)
{
    attendi([](Tetti* t) -> QCoro::Task<> {
        co_await t->fonda();
        const QStringList password{QStringLiteral("password")};
        struct Caso
        {
            const char* nome;
            QString voce;
            QStringList campi;
            int stato;
        };
        QStringList tanti;
        for (int i = 0; i < 51; ++i)
            tanti.append(QStringLiteral("c") + QString::number(i));
        // The lengths sit just past round numbers: "sito/" has 5 characters and 196 more make 201;
        // `tanti` runs from c0 to c50, which is 51 names; the single field has 101 characters.
        const Caso casi[] = {
            {"voce di 201 caratteri", QStringLiteral("sito/") + QString(196, u'v'), password, 400},
            {"51 campi", QStringLiteral("sito/db"), tanti, 400},
            {"un campo di 101 caratteri", QStringLiteral("sito/db"), {QString(101, u'c')}, 400},
        };
        int n = 0;
        for (const Caso& c : casi) {
            const Json busta =
                t->hostAnna.richiesta(QStringLiteral("limite-") + QString::number(++n), c.voce, c.campi);
            const RispostaPostino r = co_await t->invia(busta);
            EXPECT_EQ(r.stato, c.stato) << c.nome << ": " << r.errore().toStdString();
        }
        // Twenty open requests of one computer, then 429 until some are answered or expire.
        for (int i = 0; i < 20; ++i) {
            // All twenty must pass, which also shows that the three refused requests before them
            // were not counted as open: with those in the count, the eighteenth here would already
            // be turned away.
            const Json busta = t->hostAnna.richiesta(QStringLiteral("aperta-") + QString::number(i),
                                                     QStringLiteral("sito/db"), password);
            richiedi((co_await t->invia(busta)).stato == 200, "richiesta aperta rifiutata");
        }
        const Json oltre =
            t->hostAnna.richiesta(QStringLiteral("aperta-oltre"), QStringLiteral("sito/db"), password);
        EXPECT_EQ((co_await t->invia(oltre)).stato, 429);
        // Sent while the computer of Anna is at its limit, to show that the count is kept for each
        // computer and not for the relay as a whole.
        const Json altroHost =
            t->hostCarlo.richiesta(QStringLiteral("di-carlo-1"), QStringLiteral("sito/db"), password);
        EXPECT_EQ((co_await t->invia(altroHost)).stato, 200) << "another computer is not held back";
    }(this));
}

TEST_F(Tetti, AbbinamentiInAttesaPerTuttoIlPostino)
{
    attendi([](Tetti* t) -> QCoro::Task<> {
        co_await t->fonda();
        for (int i = 0; i < 3; ++i) {
            const Json nuovo{{"tipo", "host"}, {"pub", u8(chiave(60 + i).pub())}, {"nome", "ci"}};
            const RispostaPostino r = co_await t->http.post(QStringLiteral("/v1/abbinamenti"), nuovo);
            // Rounds 0 and 1 fill the two places and round 2 gets 429. Three calls are well within
            // the ten that one address may make, so the refusal comes from the limit on waiting
            // pairings.
            EXPECT_EQ(r.stato, i < 2 ? 200 : 429) << i << ": " << r.errore().toStdString();
        }
    }(this));
}

} // namespace
