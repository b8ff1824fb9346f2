// Notifications against a notification server of the test's own on the
// private session bus: what a request shows, its actions, a forged signal
// from another program, the body click, an approval and the withdrawal.
// "Nothing happened" is checked once the signal that would have done it
// has been handled (tuttoRecapitato), never after a guessed pause.

#include "core/proto/json.h"
#include "e2e/demone_notifiche.h"
#include "e2e/gruppo_completo.h"
#include "notifiche/notifiche.h"
#include "notifiche/server_notifiche.h"
#include "supporto/accesso_notifiche.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "ui/home/home.h"
#include "ui/radice.h"

#include <gtest/gtest.h>
#include <QCoroTimer>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

class Notifica : public GruppoCompleto
{};

// What the card openers and the window were asked, as "kind:id" and "finestra".
Notifiche::Aperture registraAperture(QStringList& aperte)
{
    return Notifiche::Aperture::perTipo(
        [&aperte] { aperte.append(QStringLiteral("finestra")); },
        [&aperte](const QString& tipo, const QString& id) { aperte.append(tipo + u':' + id); });
}

// Waits until the archive holds `quante` of the server's ids: each answer
// is written a turn later, by a write of its own.
QCoro::Task<> idsScritti(const AppStato& app, std::size_t quante)
{
    for (int atteso = 0;; atteso += 20) {
        const std::optional<QString> testo = co_await app.archivio()->leggi(QStringLiteral("notifiche"));
        const std::string grezzo = testo ? testo->toStdString() : std::string();
        const Json salvato = Json::parse(grezzo, nullptr, false);
        if (salvato.is_object() && salvato.contains("id") && salvato.at("id").size() == quante)
            co_return;
        if (atteso >= 30'000)
            throw std::runtime_error("in attesa di: gli id delle notifiche nell'archivio");
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

TEST_F(Notifica, UnaRichiestaDallaNotifica)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-notifiche"));
        QDBusConnection& suo = fuori.bus;
        ServerNotifiche& server = fuori.server;
        QDBusConnection intruso =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("intruso"));

        const QDBusConnection nostro = QDBusConnection::sessionBus();
        QStringList aperte;
        Notifiche notifiche(t->anna.app(), registraAperture(aperte));
        co_await notifiche.avvia();

        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        const QString id = r->richiesta.id;
        co_await finche([&server] { return !server.mostrate.isEmpty(); }, "la notifica");
        const ServerNotifiche::Mostrata n = server.mostrate.front();
        EXPECT_EQ(n.titolo, QStringLiteral("«sito/db» per agente"));
        EXPECT_EQ(n.corpo, QStringLiteral("le prove\nSessione: s1"));
        EXPECT_EQ(n.suggerimenti.value(QStringLiteral("urgency")).toInt(), 2);
        EXPECT_GE(n.azioni.size(), 6);
        EXPECT_EQ(n.azioni.mid(0, 6),
                  (QStringList{QStringLiteral("default"), QStringLiteral("Apri"),
                               QStringLiteral("una-volta|") + id, QStringLiteral("Una volta"),
                               QStringLiteral("rifiuta|") + id, QStringLiteral("Rifiuta")}))
            << "with three actions shown, Rifiuta stays";

        // Another program on the bus forges the signals: nothing happens. (The bus
        // routes only the owner's, so a message from another sender is also handed in here.)
        intruso.send(azione(n.id, QStringLiteral("default")));
        intruso.send(azione(n.id, QStringLiteral("una-volta|") + id));
        co_await tuttoRecapitato(intruso, nostro);
        notifiche.azioneInvocata(azione(n.id, QStringLiteral("default")));
        EXPECT_TRUE(aperte.isEmpty()) << "a forged click was obeyed";
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id)) << "a forged action was obeyed";
        // The real server, but actions never offered, or under an id not ours.
        suo.send(azione(n.id, QStringLiteral("proposta|") + id));
        suo.send(azione(n.id, QStringLiteral("token-sempre|altro")));
        suo.send(azione(n.id + 7, QStringLiteral("apri|") + id));
        suo.send(azione(n.id + 7, QStringLiteral("una-volta|") + id));
        co_await tuttoRecapitato(suo, nostro);
        EXPECT_TRUE(aperte.isEmpty()) << "an action never offered was obeyed";
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id));

        suo.send(azione(n.id, QStringLiteral("default")));
        co_await finche([&aperte] { return !aperte.isEmpty(); }, "la scheda aperta");
        EXPECT_EQ(aperte, QStringList{QStringLiteral("richiesta:") + id});

        suo.send(azione(n.id, QStringLiteral("una-volta|") + id));
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        co_await finche([&server, &n] { return server.chiuse.contains(n.id); }, "la notifica ritirata");
        QDBusConnection::disconnectFromBus(QStringLiteral("intruso"));
    }(this));
}

// What waited before the start is shown after it, escaped for a server that
// reads markup; a request settled on another device, or decided here, goes
// away; an approval the fingerprint refuses opens the card instead.
TEST_F(Notifica, RipresaRitiroEImprontaRifiutata)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        auto p1 = t->banco.tessel({QStringLiteral("chiedi"), QStringLiteral("sito/db"),
                                   QStringLiteral("--motivo"), QStringLiteral("a <b> & c"),
                                   QStringLiteral("--sessione"), QStringLiteral("s1")});
        const QString id1 = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;

        ServerSulBus fuori(
            QStringLiteral("server-markup"),
            {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
        ServerNotifiche& server = fuori.server;
        QStringList aperte;
        Notifiche::Aperture aperture;
        aperture.apriRichiesta = [&aperte](const QString& id) { aperte.append(id); };
        Notifiche notifiche(t->anna.app(), aperture);
        co_await notifiche.avvia();
        co_await finche([&server] { return !server.mostrate.isEmpty(); },
                        "la notifica di una richiesta già in attesa");
        const ServerNotifiche::Mostrata n1 = server.mostrate.front();
        EXPECT_EQ(n1.corpo, QStringLiteral("a &lt;b&gt; &amp; c\nSessione: s1"));
        EXPECT_TRUE(n1.azioni.contains(QStringLiteral("rifiuta|") + id1));

        // Anna's other device refuses it: the notification here goes.
        const Scelta no{QStringLiteral("rifiuta"), std::nullopt};
        EXPECT_TRUE(co_await t->anna2.app().decidi(id1, no));
        co_await finche([&server, &n1] { return server.chiuse.contains(n1.id); },
                        "ritirata dopo l'altro dispositivo");
        const Uscita u1 = co_await Banco::fine(p1.get());
        EXPECT_NE(u1.codice, 0);

        // Confirmations on, the fingerprint says no: the card opens, the request stays.
        co_await t->anna.app().impostaImprontaApprovazioni(true);
        EXPECT_TRUE(t->anna.app().improntaApprovazioni());
        t->anna.verifica.esito = false;
        auto p2 = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s2")));
        const QString id2 = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;
        co_await finche([&server] { return server.mostrate.size() >= 2; }, "la seconda notifica");
        const ServerNotifiche::Mostrata n2 = server.mostrate.at(1);
        fuori.bus.send(azione(n2.id, QStringLiteral("una-volta|") + id2));
        co_await finche([&aperte] { return !aperte.isEmpty(); },
                        "la scheda aperta dopo l'impronta rifiutata");
        EXPECT_EQ(aperte, QStringList{id2});
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id2));
        EXPECT_FALSE(server.chiuse.contains(n2.id));

        // Decided on this device (as the card does): withdrawn as well.
        EXPECT_TRUE(co_await t->anna.app().decidi(id2, no));
        co_await finche([&server, &n2] { return server.chiuse.contains(n2.id); },
                        "ritirata dopo la decisione qui");
        const Uscita u2 = co_await Banco::fine(p2.get());
        EXPECT_NE(u2.codice, 0);
    }(this));
}

// The notification server changes hands: the new owner did not show our
// notifications, so an action it names under an old id does nothing, and
// settling the item closes nothing there (the number may be its own).
TEST_F(Notifica, UnNuovoServerNonEreditaLeAzioni)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QDBusConnection nostro = QDBusConnection::sessionBus();
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const QString id = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;
        auto primo = std::make_unique<ServerSulBus>(QStringLiteral("server-primo"));
        QStringList aperte;
        Notifiche notifiche(t->anna.app(), registraAperture(aperte));
        co_await notifiche.avvia();
        co_await finche([&primo] { return !primo->server.mostrate.isEmpty(); },
                        "la notifica della richiesta");
        const uint vecchio = primo->server.mostrate.front().id;
        co_await tuttoRecapitato(primo->bus, nostro); // its answer handled: the id and actions are ours
        primo.reset();
        ServerSulBus secondo(QStringLiteral("server-secondo"));
        const QString nuovo = secondo.bus.baseService();
        co_await finche(
            [&notifiche, &nuovo] { return AccessoProve<Notifiche>::proprietario(notifiche) == nuovo; },
            "il cambio di proprietario gestito");

        secondo.bus.send(azione(vecchio, QStringLiteral("default")));
        secondo.bus.send(azione(vecchio, QStringLiteral("una-volta|") + id));
        co_await tuttoRecapitato(secondo.bus, nostro);
        EXPECT_TRUE(aperte.isEmpty()) << "a server that never showed it opened the card";
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id)) << "approved by a server that never showed it";

        const Scelta no{QStringLiteral("rifiuta"), std::nullopt};
        EXPECT_TRUE(co_await t->anna.app().decidi(id, no));
        co_await tuttoRecapitato(nostro, secondo.bus); // a withdrawal would have reached it
        EXPECT_FALSE(secondo.server.chiuse.contains(vecchio)) << "the old id closed on the new server";
        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_NE(u.codice, 0);
    }(this));
}

// With two groups or more every title starts with the name of the group
// the item came from, not the active one's: a single request's and a burst's.
TEST_F(Notifica, ConPiuGruppiIlTitoloNominaIlGruppo)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-gruppi"));
        ServerNotifiche& server = fuori.server;
        Notifiche notifiche(t->anna.app(), {});
        co_await notifiche.avvia();
        // A second group, still being set up, becomes the active one.
        co_await t->anna.app().aggiungiGruppo();
        EXPECT_EQ(t->anna.app().gruppi().size(), 2U);
        EXPECT_NE(t->anna.app().attivo()->nome(), QStringLiteral("Bottega"));

        auto p1 = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const QString id1 = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;
        co_await finche([&server] { return !server.mostrate.isEmpty(); }, "la notifica");
        EXPECT_EQ(server.mostrate.front().titolo, QStringLiteral("[Bottega] «sito/db» per agente"));

        auto p2 = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/smtp"), QStringLiteral("s1")));
        const QString id2 = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;
        const QString tutte = QStringLiteral("tutte-rifiuta|") + id1;
        co_await finche([&server, &tutte] { return server.mostrate.back().azioni.contains(tutte); },
                        "la notifica della raffica");
        EXPECT_EQ(server.mostrate.back().titolo, QStringLiteral("[Bottega] 2 richieste da agente"));

        const Scelta no{QStringLiteral("rifiuta"), std::nullopt};
        QStringList entrambe{id1, id2}; // named: GCC 12 and braced lists in co_await
        const QStringList decise = co_await t->anna.app().decidiTutte(entrambe, no);
        EXPECT_EQ(decise.size(), 2);
        const Uscita u1 = co_await Banco::fine(p1.get());
        const Uscita u2 = co_await Banco::fine(p2.get());
        EXPECT_NE(u1.codice, 0);
        EXPECT_NE(u2.codice, 0);
        co_await t->anna.app().annullaNuovoGruppo(); // its key leaves the secure store
    }(this));
}

// The ids outlive the application: restarted with the same server, a request
// still waiting replaces its notification, one settled meanwhile is closed;
// a notification the person dismissed leaves its request waiting.
TEST_F(Notifica, UnRiavvioSostituisceERitira)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-riavvio"));
        ServerNotifiche& server = fuori.server;
        auto p1 = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const QString id1 = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;
        auto p2 = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s2")));
        const QString id2 = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;
        uint primo = 0;
        uint secondo = 0;
        {
            Notifiche prima(t->anna.app(), {});
            co_await prima.avvia();
            co_await finche([&server] { return server.mostrate.size() >= 2; }, "le due notifiche");
            co_await idsScritti(t->anna.app(), 2);
            for (const ServerNotifiche::Mostrata& n : server.mostrate)
                (n.corpo.contains(QStringLiteral("s1")) ? primo : secondo) = n.id;
        }
        // While the application is down, the second one is refused elsewhere.
        const Scelta no{QStringLiteral("rifiuta"), std::nullopt};
        EXPECT_TRUE(co_await t->anna2.app().decidi(id2, no));
        co_await finche([t, &id2] { return !t->anna.motore().richieste().contiene(id2); }, "rifiutata");

        Notifiche dopo(t->anna.app(), {});
        co_await dopo.avvia();
        co_await finche([&server] { return server.mostrate.size() >= 3; }, "la notifica di nuovo");
        EXPECT_EQ(server.mostrate.at(2).id, primo) << "shown twice instead of replaced";
        co_await finche([&server, secondo] { return server.chiuse.contains(secondo); },
                        "la notifica di quella decisa altrove ritirata");
        EXPECT_EQ(server.mostrate.size(), 3);

        // Dismissed by the person (reason 2): the request still waits.
        const QDBusConnection nostro = QDBusConnection::sessionBus();
        fuori.bus.send(prova::chiusa(primo, 2));
        co_await tuttoRecapitato(fuori.bus, nostro);
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id1));
        // Its id forgotten with it: settling the request closes nothing more.
        EXPECT_TRUE(co_await t->anna.app().decidi(id1, no));
        co_await tuttoRecapitato(nostro, fuori.bus);
        EXPECT_FALSE(server.chiuse.contains(primo)) << "a dismissed notification closed again";
        co_await Banco::fine(p1.get());
        co_await Banco::fine(p2.get());
    }(this));
}

// A request settled while the server is still answering its Notify: the
// notification is closed as soon as its id is known.
TEST_F(Notifica, UnRitiroPrimaDellaRispostaChiudeLIdGiusto)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-lento"));
        ServerNotifiche& server = fuori.server;
        server.ritardo = 1500;
        Notifiche notifiche(t->anna.app(), {});
        co_await notifiche.avvia();
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const QString id = (co_await t->anna.prossimo<EvRichiesta>())->richiesta.id;
        co_await finche([&server] { return !server.mostrate.isEmpty(); }, "la chiamata Notify");
        const Scelta no{QStringLiteral("rifiuta"), std::nullopt};
        EXPECT_TRUE(co_await t->anna2.app().decidi(id, no));
        co_await finche([t, &id] { return !t->anna.motore().richieste().contiene(id); }, "rifiutata");
        EXPECT_TRUE(server.chiuse.isEmpty()) << "the server has not answered yet";
        const uint atteso = server.mostrate.front().id;
        co_await finche([&server, atteso] { return server.chiuse.contains(atteso); },
                        "chiusa all'arrivo dell'id");
        co_await Banco::fine(p.get());
    }(this));
}

// An independent notification daemon (python-dbusmock's own template, a
// separate process owning the name): a request's notification, its
// "una-volta" action emitted by the daemon, tessel printing the value.
TEST_F(Notifica, UnDemoneIndipendenteApprovaConUnClic)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        DemoneNotifiche demone;
        co_await finche([] { return DemoneNotifiche::pronto(); },
                        "il demone delle notifiche (python3-dbusmock)");

        Notifiche notifiche(t->anna.app(), {});
        co_await notifiche.avvia();
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        const QString unaVolta = QStringLiteral("una-volta|") + r->richiesta.id;
        co_await finche([&unaVolta] { return DemoneNotifiche::azioniMostrate().contains(unaVolta); },
                        "la notifica con «Una volta»");
        // The first notification of a fresh daemon has id 1.
        EXPECT_TRUE(DemoneNotifiche::clic(1, unaVolta));

        const Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_FALSE(u.out.isEmpty()) << "tessel prints the value";
    }(this));
}

// A store's notification opens its card; a pairing's notification confirms
// it only with the new key's code, a decoy turns it away.
TEST_F(Notifica, StoreEAbbinamentoDallaNotifica)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-scritture"));
        ServerNotifiche& server = fuori.server;
        QStringList store;
        Notifiche::Aperture aperture;
        aperture.apriStore = [&store](const QString& id) { store.append(id); };
        Notifiche notifiche(t->anna.app(), aperture);
        co_await notifiche.avvia();

        QTemporaryDir altro; // the second agent computer's tessel home
        const QString pw = t->banco.file(QStringLiteral("pw"), "segreta");
        auto p = t->banco.tessel({QStringLiteral("salva"), QStringLiteral("sito/nuovo"),
                                  QStringLiteral("--raccolta"), QStringLiteral("Progetto sito"),
                                  QStringLiteral("--motivo"), QStringLiteral("prove"),
                                  QStringLiteral("--password"), pw});
        const auto evStore = co_await t->anna.prossimo<EvStore>();
        const QString id = evStore->store.id;
        co_await finche([&server] { return !server.mostrate.isEmpty(); }, "la notifica dello store");
        const ServerNotifiche::Mostrata n = server.mostrate.back();
        EXPECT_EQ(n.titolo, QStringLiteral("Da salvare nel vault: «sito/nuovo» da agente"));
        EXPECT_EQ(n.suggerimenti.value(QStringLiteral("urgency")).toInt(), 2);
        fuori.bus.send(azione(n.id, QStringLiteral("default")));
        co_await finche([&store] { return !store.isEmpty(); }, "la scheda dello store");
        EXPECT_EQ(store, QStringList{id});
        EXPECT_TRUE(co_await t->anna.app().decidiStore(id, false));
        co_await finche([&server, &n] { return server.chiuse.contains(n.id); }, "ritirata");
        const Uscita rifiutato = co_await Banco::fine(p.get());
        EXPECT_NE(rifiutato.codice, 0);

        // A second agent's computer asks to join: its notification offers three codes.
        auto abbina =
            t->banco.tessel({QStringLiteral("abbina"), QStringLiteral("--postino"),
                             t->banco.postino.indirizzo(), QStringLiteral("--nome"), QStringLiteral("fisso")},
                            altro.path());
        const auto evAbbinamento = co_await t->anna.prossimo<EvAbbinamento>();
        const Abbinamento a = evAbbinamento->abbinamento;
        co_await finche([&server] { return server.mostrate.size() >= 2; }, "la notifica dell'abbinamento");
        const ServerNotifiche::Mostrata m = server.mostrate.back();
        EXPECT_EQ(m.titolo, QStringLiteral("Nuovo computer (agente): fisso"));
        QStringList attese{QStringLiteral("default"), QStringLiteral("Apri")};
        for (const QString& codice : a.scelte)
            attese << QStringLiteral("abbina|") + a.id + u'|' + codice << codice;
        attese << QStringLiteral("app") << QStringLiteral("Apri");
        EXPECT_EQ(m.azioni, attese);
        const Stato& stato = t->anna.motore().stato();
        EXPECT_EQ(m.corpo.split(u'\n').value(1),
                  QStringLiteral("Codice del gruppo ") +
                      stato.protocollo().codiceAbbinamento(*stato.chiaveGenesi()));

        // No code, as an old notification or another program would send it: nothing.
        co_await notifiche.gestisci(QStringLiteral("abbina|") + a.id);
        EXPECT_TRUE(t->anna.motore().abbinamenti().contiene(a.id));
        EXPECT_EQ(t->anna.motore().registro().size(), t->anna2.motore().registro().size());

        fuori.bus.send(azione(m.id, QStringLiteral("abbina|") + a.id + u'|' + a.codice));
        const Uscita u = co_await Banco::fine(abbina.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        co_await finche([&server, &m] { return server.chiuse.contains(m.id); },
                        "ritirata per chiave pubblica");

        // A third asks; a decoy is picked: the notification goes, the pairing with it.
        QTemporaryDir terzo;
        auto esca = t->banco.tessel({QStringLiteral("abbina"), QStringLiteral("--postino"),
                                     t->banco.postino.indirizzo(), QStringLiteral("--nome"),
                                     QStringLiteral("sconosciuto")},
                                    terzo.path());
        const Abbinamento b = (co_await t->anna.prossimo<EvAbbinamento>())->abbinamento;
        co_await finche([&server] { return server.mostrate.size() >= 3; }, "la terza notifica");
        const ServerNotifiche::Mostrata n3 = server.mostrate.back();
        QStringList esche = b.scelte;
        esche.removeAll(b.codice);
        fuori.bus.send(azione(n3.id, QStringLiteral("abbina|") + b.id + u'|' + esche.value(0)));
        co_await finche([&server, &n3] { return server.chiuse.contains(n3.id); }, "ritirata dopo l'esca");
        EXPECT_FALSE(t->anna.motore().abbinamenti().contiene(b.id));
        EXPECT_EQ(t->anna.app().errore(),
                  std::optional<QString>(QStringLiteral("codice sbagliato: abbinamento non confermato")));
        EXPECT_FALSE(t->anna.motore().stato().host().contiene(b.pub));
        esca->kill();
        esca->waitForFinished(5000);
    }(this));
}

// Five new keys within a minute: after the third, one notification stands
// for all of them and opens the window; none of them offers a code to press.
TEST_F(Notifica, UnaRaffichaDiAbbinamentiDiventaUnaNotifica)
{
    attendi([](Notifica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-raffica"));
        ServerNotifiche& server = fuori.server;
        Notifiche notifiche(t->anna.app(), {});
        co_await notifiche.avvia();

        std::vector<std::unique_ptr<QTemporaryDir>> case_;
        std::vector<std::unique_ptr<QProcess>> tessel;
        for (int i = 0; i < 5; ++i) {
            case_.push_back(std::make_unique<QTemporaryDir>());
            tessel.push_back(t->banco.tessel({QStringLiteral("abbina"), QStringLiteral("--postino"),
                                              t->banco.postino.indirizzo(), QStringLiteral("--nome"),
                                              QStringLiteral("pc %1").arg(i)},
                                             case_.back()->path()));
            co_await t->anna.prossimo<EvAbbinamento>();
        }
        const auto raccolta = [&server] {
            return !server.mostrate.isEmpty() &&
                   server.mostrate.back().titolo == QStringLiteral("5 abbinamenti in attesa");
        };
        co_await finche(raccolta, "la notifica che li raccoglie");
        QSet<uint> singole;
        for (const ServerNotifiche::Mostrata& n : server.mostrate)
            if (n.titolo.startsWith(QStringLiteral("Nuovo computer")))
                singole.insert(n.id);
        EXPECT_LE(singole.size(), 3);
        const auto ritirate = [&server, &singole] {
            return std::all_of(singole.begin(), singole.end(),
                               [&server](uint id) { return server.chiuse.contains(id); });
        };
        co_await finche(ritirate, "le notifiche singole ritirate");
        const ServerNotifiche::Mostrata ultima = server.mostrate.back();
        EXPECT_EQ(ultima.azioni, (QStringList{QStringLiteral("default"), QStringLiteral("Apri"),
                                              QStringLiteral("app"), QStringLiteral("Apri")}));
        QSet<uint> raccolte;
        for (const ServerNotifiche::Mostrata& n : server.mostrate)
            if (n.titolo.endsWith(QStringLiteral("abbinamenti in attesa")))
                raccolte.insert(n.id);
        EXPECT_EQ(raccolte.size(), 1) << "one notification, replaced as the burst grows";
        for (const auto& p : tessel) {
            p->kill();
            p->waitForFinished(5000);
        }
    }(this));
}

// The settings' test notification: its words, no actions, no urgency, a body click that does nothing.
TEST(NotificaDiProva, LeParoleESenzaAzioni)
{
    attendi([]() -> QCoro::Task<> {
        QTemporaryDir cartella;
        AppStato::Opzioni opzioni;
        opzioni.cartella = cartella.path();
        AppStato app(opzioni);
        ServerSulBus fuori(QStringLiteral("server-prova"));
        QDBusConnection& suo = fuori.bus;
        ServerNotifiche& server = fuori.server;
        bool finestra = false;
        Notifiche::Aperture aperture;
        aperture.mostraFinestra = [&finestra] { finestra = true; };
        Notifiche notifiche(app, aperture);
        co_await notifiche.avvia();
        // From the settings' row, through the root view.
        Radice radice(app);
        radice.impostaProvaNotifiche([&notifiche] { notifiche.prova(); });
        radice.home()->scegliSezione(5);
        QWidget* riga = radice.findChild<QWidget*>(QStringLiteral("impostazioni.prova"));
        EXPECT_NE(riga, nullptr);
        if (riga)
            QTest::keyClick(riga, Qt::Key_Return);
        co_await finche([&server] { return !server.mostrate.isEmpty(); }, "la notifica di prova");
        const ServerNotifiche::Mostrata n = server.mostrate.front();
        EXPECT_EQ(n.titolo, QStringLiteral("Serrapasso"));
        EXPECT_EQ(n.corpo, QStringLiteral("Le notifiche funzionano."));
        EXPECT_TRUE(n.azioni.isEmpty());
        EXPECT_EQ(n.suggerimenti.value(QStringLiteral("urgency")).toInt(), 1);
        suo.send(azione(n.id, QStringLiteral("default")));
        const QDBusConnection nostro = QDBusConnection::sessionBus();
        co_await tuttoRecapitato(suo, nostro);
        EXPECT_FALSE(finestra) << "an action never offered";
    }());
}

TEST(IdNotifica, StabileE31Bit)
{
    EXPECT_EQ(Notifiche::idNotifica(QStringLiteral("abc")), Notifiche::idNotifica(QStringLiteral("abc")));
    EXPECT_NE(Notifiche::idNotifica(QStringLiteral("store:abc")),
              Notifiche::idNotifica(QStringLiteral("abc")));
    for (const char* k : {"abc", "store:x", "prop:y", "abb:z"})
        EXPECT_EQ(Notifiche::idNotifica(QString::fromLatin1(k)) & 0x80000000U, 0U) << k;
}

} // namespace
