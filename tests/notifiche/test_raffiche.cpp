// Bursts and reminders: the requests one agent session leaves waiting
// together are one notification and one card, whose decisions apply to what
// they list; a request still waiting at half its time is shown once more.

#include "app_stato/raffiche.h"
#include "core/stato/modi.h"
#include "e2e/gruppo_completo.h"
#include "notifiche/notifiche.h"
#include "notifiche/server_notifiche.h"
#include "supporto/accesso_notifiche.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"
#include "ui/home/righe_in_attesa.h"
#include "ui/schede/apri_scheda.h"
#include "ui/schede/scheda_raffica.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QCoroTimer>
#include <QPushButton>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

using Mostrata = ServerNotifiche::Mostrata;

// The last notification the server was asked to show that offers `azione`.
std::optional<Mostrata> ultimaCon(const ServerNotifiche& server, const QString& azione)
{
    for (auto it = server.mostrate.crbegin(); it != server.mostrate.crend(); ++it)
        if (it->azioni.contains(azione))
            return *it;
    return std::nullopt;
}

// A press is acted on only for a notification whose Notify the server has
// answered (before that its id is unknown here): the last one offering
// `azione`, once answered. A signal sent after the answer arrives after it.
std::optional<Mostrata> confermataCon(const ServerNotifiche& server, const QString& azione)
{
    std::optional<Mostrata> n = ultimaCon(server, azione);
    return n && n->risposta ? n : std::nullopt;
}

// The reminders checked as the wake-up does, once the server's signals so
// far are handled here, and whatever that check showed received there.
QCoro::Task<> unControllo(Notifiche& notifiche, QDBusConnection server)
{
    const QDBusConnection nostro = QDBusConnection::sessionBus();
    co_await tuttoRecapitato(server, nostro);
    AccessoProve<Notifiche>::controllaPromemoria(notifiche);
    co_await tuttoRecapitato(nostro, server);
}

QStringList chiedi(const QString& voce, const QString& sessione,
                   const QString& campi = QStringLiteral("password"))
{
    return Banco::chiedi(voce, sessione, campi);
}

class Raffica : public GruppoCompleto
{
public:
    // A request of tessel, and its id once it reached Anna's device.
    QCoro::Task<QString> arriva(std::vector<std::unique_ptr<QProcess>>& processi, QStringList argomenti)
    {
        processi.push_back(banco.tessel(argomenti));
        const auto r = co_await anna.prossimo<EvRichiesta>();
        co_return r->richiesta.id;
    }

    // The item's limit set to "una-volta" by Anna, and in force on her device.
    QCoro::Task<> soloUnaVolta(QString voce)
    {
        AppStato::Operazione limite = [voce](Motore& m) {
            return m.impostaLimite(voce, QString(modo::unaVolta));
        };
        co_await anna.app().esegui(std::move(limite));
        const Stato& stato = anna.motore().stato();
        co_await finche([&stato, &voce] { return stato.limiteDi(voce).has_value(); }, "il limite");
    }
};

// Two requests of one session are one notification, the single one withdrawn;
// a third replaces it under the same id; a press for the list the person saw
// decides only what that list held, each tessel printing its own value.
TEST_F(Raffica, UnaNotificaPerLaSessioneEUnaPressionePerCioCheMostrava)
{
    attendi([](Raffica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-raffica"));
        ServerNotifiche& server = fuori.server;
        Notifiche notifiche(t->anna.app(), {});
        co_await notifiche.avvia();
        std::vector<std::unique_ptr<QProcess>> p;

        const QString id1 = co_await t->arriva(p, chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        co_await finche(
            [&server, &id1] { return ultimaCon(server, QStringLiteral("una-volta|") + id1).has_value(); },
            "la notifica singola");
        const uint singola = ultimaCon(server, QStringLiteral("una-volta|") + id1)->id;

        const QString id2 = co_await t->arriva(p, chiedi(QStringLiteral("sito/smtp"), QStringLiteral("s1")));
        const QString tutte = QStringLiteral("tutte-una-volta|") + id1;
        co_await finche([&server, &tutte] { return ultimaCon(server, tutte).has_value(); },
                        "la notifica della raffica");
        const Mostrata due = *ultimaCon(server, tutte);
        EXPECT_EQ(due.titolo, QStringLiteral("2 richieste da agente"));
        EXPECT_EQ(due.corpo, QStringLiteral("«sito/db» · password\n«sito/smtp» · password\nSessione: s1"));
        EXPECT_EQ(due.azioni,
                  (QStringList{QStringLiteral("default"), QStringLiteral("Apri"), tutte,
                               QStringLiteral("Tutte una volta"), QStringLiteral("tutte-rifiuta|") + id1,
                               QStringLiteral("Rifiuta tutte"), QStringLiteral("tutte-sessione-30|") + id1,
                               QStringLiteral("Tutte 30 min"), QStringLiteral("apri-tutte|") + id1,
                               QStringLiteral("Dettagli")}));
        co_await finche([&server, singola] { return server.chiuse.contains(singola); },
                        "la singola ritirata");

        // The third arrives while the server is slow to confirm the new list:
        // the person's press is for the two lines they saw.
        server.ritardo = 1500;
        const QString id3 = co_await t->arriva(
            p, chiedi(QStringLiteral("sito/db"), QStringLiteral("s1"), QStringLiteral("username")));
        co_await finche(
            [&server, &due] {
                return server.mostrate.back().id == due.id && server.mostrate.back().titolo.startsWith(u'3');
            },
            "la raffica di tre, con lo stesso id");
        EXPECT_EQ(server.mostrate.back().corpo.count(u'\n'), 3);
        fuori.bus.send(azione(due.id, tutte));
        server.ritardo = 300; // still slow: the single one below is pressed once answered

        const Uscita u1 = co_await Banco::fine(p.at(0).get());
        const Uscita u2 = co_await Banco::fine(p.at(1).get());
        EXPECT_EQ(u1.codice, 0) << u1.err.toStdString();
        EXPECT_EQ(u1.out, QStringLiteral("s3gr3t0\n"));
        EXPECT_EQ(u2.codice, 0) << u2.err.toStdString();
        EXPECT_EQ(u2.out, QStringLiteral("smtp-pw\n"));

        // The burst is redrawn once the press's decisions are all answered: the third,
        // alone again, is shown as itself, so that press left it waiting.
        const QString una = QStringLiteral("una-volta|") + id3;
        co_await finche([&server, &una] { return ultimaCon(server, una).has_value(); }, "la terza da sola");
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id3)) << "decided though the person never saw it";
        co_await finche([&server, &una] { return confermataCon(server, una).has_value(); },
                        "la terza confermata dal server");
        fuori.bus.send(azione(ultimaCon(server, una)->id, una));
        const Uscita u3 = co_await Banco::fine(p.at(2).get());
        EXPECT_EQ(u3.codice, 0) << u3.err.toStdString();
        EXPECT_EQ(u3.out, QStringLiteral("app\n"));
    }(this));
}

// Agents start many tessel at once in a session nobody used yet: every one
// signs with the same session key, so one press opens every seal.
TEST_F(Raffica, TanteInsiemeInUnaSessioneNuova)
{
    attendi([](Raffica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-insieme"));
        ServerNotifiche& server = fuori.server;
        Notifiche notifiche(t->anna.app(), {});
        co_await notifiche.avvia();
        std::vector<std::unique_ptr<QProcess>> p;
        for (int i = 0; i < 6; ++i)
            p.push_back(t->banco.tessel(chiedi(QStringLiteral("sito/db"), QStringLiteral("nuova"))));
        QString prima;
        for (int i = 0; i < 6; ++i) {
            const auto r = co_await t->anna.prossimo<EvRichiesta>();
            if (prima.isEmpty())
                prima = r->richiesta.id;
        }
        const QString tutte = QStringLiteral("tutte-una-volta|") + prima;
        co_await finche(
            [&server, &tutte] {
                const auto n = ultimaCon(server, tutte);
                return n && n->titolo.startsWith(u'6');
            },
            "la raffica di sei");
        fuori.bus.send(azione(ultimaCon(server, tutte)->id, tutte));
        for (auto& processo : p) {
            const Uscita u = co_await Banco::fine(processo.get());
            EXPECT_EQ(u.codice, 0) << u.err.toStdString();
            EXPECT_EQ(u.out, QStringLiteral("s3gr3t0\n"));
        }
    }(this));
}

// "Tutte 30 min" only when every request listed admits it; one decided on
// another device is skipped, with no second answer; two sessions are two
// notifications.
TEST_F(Raffica, LimitiAltriDispositiviEDueSessioni)
{
    attendi([](Raffica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QString smtp = QStringLiteral("sito/smtp");
        co_await t->soloUnaVolta(smtp);
        const Stato& stato = t->anna.motore().stato();
        co_await finche([t, &smtp] { return t->anna2.motore().stato().limiteDi(smtp).has_value(); },
                        "il limite sull'altro dispositivo");

        ServerSulBus fuori(QStringLiteral("server-limiti"));
        ServerNotifiche& server = fuori.server;
        Notifiche notifiche(t->anna.app(), {});
        co_await notifiche.avvia();
        std::vector<std::unique_ptr<QProcess>> p;
        const QString a1 = co_await t->arriva(p, chiedi(QStringLiteral("sito/db"), QStringLiteral("a")));
        const QString a2 = co_await t->arriva(p, chiedi(smtp, QStringLiteral("a")));
        const QString a3 = co_await t->arriva(
            p, chiedi(QStringLiteral("sito/db"), QStringLiteral("a"), QStringLiteral("username")));
        const QString b1 = co_await t->arriva(p, chiedi(QStringLiteral("sito/db"), QStringLiteral("b")));
        const QString b2 = co_await t->arriva(
            p, chiedi(QStringLiteral("sito/db"), QStringLiteral("b"), QStringLiteral("uri")));

        const QString tutteA = QStringLiteral("tutte-una-volta|") + a1;
        const QString tutteB = QStringLiteral("tutte-una-volta|") + b1;
        co_await finche(
            [&server, &tutteA, &tutteB] {
                const auto a = ultimaCon(server, tutteA);
                return a && a->titolo.startsWith(u'3') && ultimaCon(server, tutteB).has_value();
            },
            "una notifica per sessione");
        const Mostrata a = *ultimaCon(server, tutteA);
        const Mostrata b = *ultimaCon(server, tutteB);
        EXPECT_NE(a.id, b.id);
        EXPECT_FALSE(a.azioni.contains(QStringLiteral("tutte-sessione-30|") + a1)) << "the limit forbids it";
        EXPECT_TRUE(b.azioni.contains(QStringLiteral("tutte-sessione-30|") + b1));
        EXPECT_TRUE(a.corpo.contains(QStringLiteral("«sito/smtp» · password")));

        // Anna's other device refuses a1 while this server is slow to show the shorter list:
        // the press names the three, and a1 gets no second answer.
        server.ritardo = 1500;
        const Scelta no{QString(modo::rifiuta), std::nullopt};
        co_await finche([t, &a1] { return t->anna2.motore().richieste().contiene(a1); }, "a1 sull'altro");
        EXPECT_TRUE(co_await t->anna2.app().decidi(a1, no));
        co_await finche([t, &a1] { return !t->anna.motore().richieste().contiene(a1); }, "a1 decisa altrove");
        fuori.bus.send(azione(a.id, tutteA));
        const Uscita u1 = co_await Banco::fine(p.at(0).get());
        const Uscita u3 = co_await Banco::fine(p.at(2).get());
        EXPECT_EQ(u1.codice, 2) << "refused on the other device";
        EXPECT_EQ(u3.codice, 0) << u3.err.toStdString();
        EXPECT_EQ(t->anna.app().errore(), std::nullopt) << "a1 answered twice";
        // "Una volta" fits the limit: a2 is answered too.
        const Uscita u2 = co_await Banco::fine(p.at(1).get());
        EXPECT_EQ(u2.codice, 0) << u2.err.toStdString();

        // "Tutte 30 min" on the other session: both at once, a lasting grant each.
        server.ritardo = 0;
        fuori.bus.send(azione(b.id, QStringLiteral("tutte-sessione-30|") + b1));
        const Uscita v1 = co_await Banco::fine(p.at(3).get());
        const Uscita v2 = co_await Banco::fine(p.at(4).get());
        EXPECT_EQ(v1.codice, 0) << v1.err.toStdString();
        EXPECT_EQ(v2.out, QStringLiteral("postgres://db.sito.example/app\n"));
        co_await finche([&stato] { return stato.permessiAttivi().size() >= 2; }, "i due permessi");
    }(this));
}

// A limit that forbids the choice: the request stays pending and listed.
TEST_F(Raffica, UnaSceltaCheIlLimiteVietaLasciaLaRichiestaInAttesa)
{
    attendi([](Raffica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QString smtp = QStringLiteral("sito/smtp");
        co_await t->soloUnaVolta(smtp);
        std::vector<std::unique_ptr<QProcess>> p;
        const QString id1 = co_await t->arriva(p, chiedi(QStringLiteral("sito/db"), QStringLiteral("s")));
        const QString id2 = co_await t->arriva(p, chiedi(smtp, QStringLiteral("s")));
        const Scelta trenta = sceltaNotifica(QStringLiteral("sessione-30"))->scelta;
        QStringList entrambe{id1, id2}; // named: GCC 12 and braced lists in co_await
        const QStringList decise = co_await t->anna.app().decidiTutte(entrambe, trenta);
        EXPECT_EQ(decise, QStringList{id1});
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id2));
        const Uscita u1 = co_await Banco::fine(p.at(0).get());
        EXPECT_EQ(u1.codice, 0);
        p.at(1)->kill();
        co_await Banco::fine(p.at(1).get());
    }(this));
}

// The burst card: one unchecked, the rest approved; the unchecked one stays.
TEST_F(Raffica, LaSchedaDecideLeSpuntate)
{
    attendi([](Raffica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        std::vector<std::unique_ptr<QProcess>> p;
        const QString id1 = co_await t->arriva(p, chiedi(QStringLiteral("sito/db"), QStringLiteral("s")));
        const QString id2 = co_await t->arriva(p, chiedi(QStringLiteral("sito/smtp"), QStringLiteral("s")));
        const QString id3 = co_await t->arriva(
            p, chiedi(QStringLiteral("sito/db"), QStringLiteral("s"), QStringLiteral("uri")));
        const QList<RigaInAttesa> righe = righeInAttesa(t->anna.motore());
        EXPECT_EQ(righe.size(), 1);
        if (righe.size() != 1)
            co_return;
        EXPECT_EQ(righe.front().tipo, QStringLiteral("raffica"));
        EXPECT_EQ(righe.front().id, id1);
        EXPECT_EQ(righe.front().titolo, QStringLiteral("3 richieste da agente"));

        std::unique_ptr<SchedaDecisione> scheda(
            creaScheda(t->anna.app(), QStringLiteral("raffica"), id2, Testi::di(QStringLiteral("it"))));
        auto* raffica = qobject_cast<SchedaRaffica*>(scheda.get());
        EXPECT_NE(raffica, nullptr);
        if (!raffica)
            co_return;
        raffica->show();
        EXPECT_EQ(raffica->scelte(), (QStringList{id1, id2, id3}));
        raffica->findChild<QCheckBox*>(QStringLiteral("raffica.scelta.1"))->setChecked(false);
        EXPECT_EQ(raffica->scelte(), (QStringList{id1, id3}));
        bool chiusa = false;
        QObject::connect(raffica, &SchedaDecisione::chiusa, [&chiusa] { chiusa = true; });
        raffica->findChild<QPushButton*>(QStringLiteral("raffica.una-volta"))->click();
        const Uscita u1 = co_await Banco::fine(p.at(0).get());
        const Uscita u3 = co_await Banco::fine(p.at(2).get());
        EXPECT_EQ(u1.out, QStringLiteral("s3gr3t0\n"));
        EXPECT_EQ(u3.out, QStringLiteral("postgres://db.sito.example/app\n"));
        co_await finche([&chiusa] { return chiusa; }, "la scheda chiusa");
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id2));
        p.at(1)->kill();
        co_await Banco::fine(p.at(1).get());
    }(this));
}

// At half its time, its notification dismissed, a request is shown once more
// with "Ancora in attesa"; never a third time.
TEST_F(Raffica, UnPromemoriaAMetaTempoEUnoSolo)
{
    attendi([](Raffica* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        ServerSulBus fuori(QStringLiteral("server-promemoria"));
        ServerNotifiche& server = fuori.server;
        Notifiche notifiche(t->anna.app(), {});
        auto orologio = std::make_shared<OrologioManuale>(t->anna.app().protocollo().adesso());
        AccessoProve<Notifiche>::impostaOrologio(notifiche, orologio);
        co_await notifiche.avvia();
        std::vector<std::unique_ptr<QProcess>> p;
        p.push_back(t->banco.tessel(chiedi(QStringLiteral("sito/db"), QStringLiteral("s"))));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        const QString id = r->richiesta.id;
        const qint64 meta = orologio->adesso() + (r->richiesta.scade - orologio->adesso()) / 2;
        const QString una = QStringLiteral("una-volta|") + id;
        co_await finche([&server, &una] { return ultimaCon(server, una).has_value(); }, "la notifica");
        const uint suo = ultimaCon(server, una)->id;
        const auto quante = [&server, &una] {
            return std::count_if(server.mostrate.cbegin(), server.mostrate.cend(),
                                 [&una](const Mostrata& m) { return m.azioni.contains(una); });
        };

        // Before half time a dismissed notification stays dismissed; at half time it comes back once.
        fuori.bus.send(chiusa(suo, 2));
        co_await unControllo(notifiche, fuori.bus);
        EXPECT_EQ(quante(), 1) << "reminded before half time";
        orologio->fissa(meta);
        co_await finche([&quante] { return quante() == 2; }, "il promemoria");
        const Mostrata ancora = *ultimaCon(server, una);
        EXPECT_TRUE(ancora.corpo.startsWith(QStringLiteral("Ancora in attesa\n")))
            << ancora.corpo.toStdString();

        fuori.bus.send(chiusa(ancora.id, 1));
        orologio->fissa(r->richiesta.scade - 1);
        co_await unControllo(notifiche, fuori.bus);
        EXPECT_EQ(quante(), 2) << "shown a third time";
        EXPECT_TRUE(t->anna.motore().richieste().contiene(id)) << "the home list still has it";
        p.at(0)->kill();
        co_await Banco::fine(p.at(0).get());
    }(this));
}

} // namespace
