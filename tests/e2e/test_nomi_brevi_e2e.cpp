// Grants that serve by short name: tessel keeps the item's own name found for
// the text an agent asked, so the relay's deposit answers the same text with
// every approver offline; once the item is renamed, the kept name is dropped
// and a person is asked again.

#include "core/stato/scelta.h"
#include "e2e/gruppo_completo.h"
#include "supporto/accesso_motore.h"
#include "supporto/attendi.h"
#include "supporto/stampa.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

class NomiBrevi : public GruppoCompleto
{
public:
    // Renames an item through Anna's application, as the keys section does.
    QCoro::Task<> rinomina(QString da, QString a)
    {
        const GruppoApp* g = anna.app().attivo();
        std::optional<Voce> voce;
        for (const Voce& v : g->vault->voci())
            if (v.nome == da)
                voce = v;
        if (!voce)
            throw std::runtime_error("voce da rinominare assente");
        AppStato::ScritturaVault scrittura = [v = *voce, a](Vault& vault) {
            Modifiche m;
            m.nome = a;
            return vault.aggiornaVoce(v, m);
        };
        co_await anna.app().scriviNelVault(std::move(scrittura));
    }

    // What tessel keeps in nomi.json for the text asked, empty for nothing.
    QString tenuto(const QString& testo) const
    {
        QFile f(QDir(banco.casaTessel.path()).filePath(QStringLiteral("nomi.json")));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        const Json nomi = Json::parse(f.readAll().toStdString(), nullptr, false);
        if (!nomi.is_object())
            return QString();
        for (const auto& [gruppo, suoi] : nomi.items())
            if (suoi.is_object() && suoi.contains(u8(testo)))
                return qs(suoi[u8(testo)].get<std::string>());
        return QString();
    }

    // The relay's own record of the deposits it served, from its database.
    QStringList prelievi() const
    {
        QStringList voci;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prelievi"));
            db.setDatabaseName(QDir(banco.postino.cartella()).filePath(QStringLiteral("postino.sqlite")));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT voce FROM storico ORDER BY n"));
                while (q.next()) {
                    const Json e = Json::parse(q.value(0).toString().toStdString(), nullptr, false);
                    if (e.is_object() && e.value("evento", std::string()) == "prelievo")
                        voci.append(qs(e.value("voce", std::string())));
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("prelievi"));
        return voci;
    }
};

TEST_F(NomiBrevi, IlDepositoRispondeAlNomeBreveFinoAlCambioDiNome)
{
    attendi([](NomiBrevi* t) -> QCoro::Task<> {
        co_await t->gruppoCompleto();
        const QString lungo = QStringLiteral("sito/db — password produzione");
        co_await t->rinomina(QStringLiteral("sito/db"), lungo);

        // The first time a person decides: "30 min" for this session.
        auto p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto r = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_EQ(r->richiesta.voceTrovata ? r->richiesta.voceTrovata->nome : QString(), lungo);
        const Scelta trenta = sceltaNotifica(QStringLiteral("sessione-30"))->scelta;
        EXPECT_TRUE(co_await t->anna.app().decidi(r->richiesta.id, trenta));
        Uscita u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("s3gr3t0\n"));
        EXPECT_EQ(t->tenuto(QStringLiteral("sito/db")), lungo);
        const Stato& stato = t->anna.motore().stato();
        co_await finche([&stato] { return !stato.permessiAttivi().isEmpty(); }, "il permesso");
        const QString permesso = stato.permessiAttivi().front()->id;

        // Every approver offline: the same text is served from the deposit, by the item's name.
        t->anna.spegni();
        t->anna2.spegni();
        t->carlo.spegni();
        p = t->banco.tessel({QStringLiteral("chiedi"), QStringLiteral("sito/db"), QStringLiteral("--motivo"),
                             QStringLiteral("ancora"), QStringLiteral("--sessione"), QStringLiteral("s1"),
                             QStringLiteral("--formato"), QStringLiteral("json"), QStringLiteral("--attendi"),
                             QStringLiteral("20")});
        u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_EQ(u.out, QStringLiteral("{\"voce\":\"sito/db — password produzione\",\"campi\":{\"password\":"
                                        "\"s3gr3t0\"}}\n"));
        EXPECT_TRUE(u.err.contains(QStringLiteral("«") + lungo + QStringLiteral("»"))) << u.err.toStdString();
        EXPECT_EQ(t->prelievi(), QStringList{lungo});

        // Renamed: the device that deposited says the item went; the kept name is
        // dropped and a person is asked again, with the text as written.
        co_await t->anna.avvia();
        const QString nuovo = QStringLiteral("sito/db — produzione");
        co_await t->rinomina(lungo, nuovo);
        EXPECT_EQ(AccessoProve<Motore>::revisioneDepositata(t->anna.motore(), permesso), QStringLiteral("-"));
        p = t->banco.tessel(Banco::chiedi(QStringLiteral("sito/db"), QStringLiteral("s1")));
        const auto ancora = co_await t->anna.prossimo<EvRichiesta>();
        EXPECT_EQ(ancora->richiesta.voce, QStringLiteral("sito/db"));
        EXPECT_EQ(ancora->richiesta.voceTrovata ? ancora->richiesta.voceTrovata->nome : QString(), nuovo);
        const Scelta una{QStringLiteral("una-volta"), std::nullopt};
        EXPECT_TRUE(co_await t->anna.app().decidi(ancora->richiesta.id, una));
        u = co_await Banco::fine(p.get());
        EXPECT_EQ(u.codice, 0) << u.err.toStdString();
        EXPECT_TRUE(u.err.contains(QStringLiteral("non è più nel vault"))) << u.err.toStdString();
        EXPECT_EQ(t->tenuto(QStringLiteral("sito/db")), nuovo);
    }(this));
}

} // namespace
