// Routing from the index agrees with the rule it stands for (puoRicevere,
// device by device), in the ledger's order, for every kind of envelope,
// host and item, before and after a person expires.

#include "postino/indice_destinatari.h"
#include "supporto/stato_di_prova.h"

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

// Adds nothing to the fixture: it gives these tests a suite name of their own.
class IndiceDiProva : public StatoDiProva
{};

// Builds a small ledger and compares, for each mix of time, kind, host and item, the index's
// answer with that of asking puoRicevere about one device after another.
TEST_F(IndiceDiProva, ComeLaRegolaDispositivoPerDispositivo)
{
    const Firmatario bruno = chiave(2);
    // applica returns an empty string when the entry is accepted. ASSERT stops at the first
    // refusal, as later entries build on earlier ones.
    for (const char* progetto : {"sito", "blog", "app"})
        ASSERT_EQ(applica(r.ambito(anna, QString::fromLatin1(progetto))), QString());
    ASSERT_EQ(applica(r.persona(anna, QStringLiteral("bruno@esempio.it"), QStringLiteral("titolare"))),
              QString());
    ASSERT_EQ(applica(r.dispositivo(anna, bruno.pub(), QStringLiteral("bruno@esempio.it"))), QString());
    aggiungiCollega(QStringLiteral("carla@esempio.it"), chiave(10), chiave(11),
                    {QStringLiteral("sito"), QStringLiteral("blog")});
    // A further device for Carla, so that one person has to be found with more than one key.
    ASSERT_EQ(applica(r.dispositivo(anna, chiave(12).pub(), QStringLiteral("carla@esempio.it"))), QString());
    // Expires at T0 + 10, between the two times tried below: in force at T0, expired at T0 + 20.
    aggiungiCollega(QStringLiteral("dario@esempio.it"), chiave(20), chiave(21), {QStringLiteral("sito")},
                    T0 + 10);
    aggiungiCollega(QStringLiteral("elsa@esempio.it"), chiave(30), chiave(31), {QStringLiteral("app")});
    ASSERT_EQ(applica(r.personaMeno(anna, QStringLiteral("elsa@esempio.it"))), QString());
    aggiungiCollega(QStringLiteral("fede@esempio.it"), chiave(40), chiave(41), {QStringLiteral("blog")});
    ASSERT_EQ(applica(r.host(anna, chiave(50).pub())), QString());

    // The key 31 came in with Elsa, who has since been removed, and 99 was never entered.
    const QStringList host{chiave(11).pub(), chiave(21).pub(), chiave(31).pub(),
                           chiave(41).pub(), chiave(50).pub(), chiave(99).pub()};
    // Also tried: a capital letter, a project not in the ledger, a name without a slash and an
    // empty one.
    const QStringList voci{QStringLiteral("sito/db"), QStringLiteral("Blog/admin"),  QStringLiteral("app/x"),
                           QStringLiteral("altro/x"), QStringLiteral("senza-barra"), QString()};
    for (const qint64 quando : {T0, T0 + 20}) {
        orologio->fissa(quando);
        // Built again after the clock moves, so each index is compared at the time it was made.
        const IndiceDestinatari indice(stato);
        for (const char* tipo : {"richiesta", "store", "amend", "proposta"})
            for (const QString& h : host)
                for (const QString& voce : voci) {
                    Pendente p;
                    p.tipo = QString::fromLatin1(tipo);
                    p.host = h;
                    p.dati = p.tipo == QLatin1String("richiesta") ? Json{{"voce", u8(voce)}}
                                                                  : Json{{"voce", {{"nome", u8(voce)}}}};
                    QStringList attesi;
                    // Collected in the ledger's order, so the comparison below also fails on the
                    // right devices in the wrong order.
                    for (const auto& [pub, dispositivo] : stato.dispositivi())
                        if (puoRicevere(stato, pub, p))
                            attesi.append(pub);
                    EXPECT_EQ(indice.destinatari(stato, p), attesi)
                        << tipo << " " << voce.toStdString() << " at +" << quando - T0;
                }
    }
}

} // namespace
