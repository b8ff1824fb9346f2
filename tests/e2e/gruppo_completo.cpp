/*
 * Builds the whole group on the bench in an order where each step needs the earlier ones, then
 * empties the devices' event queues.
 */
#include "gruppo_completo.h"

namespace serrapasso::prova {

QCoro::Task<> GruppoCompleto::gruppoCompleto()
{
    co_await banco.fonda(anna);
    co_await banco.entra(anna2, anna);
    // Operations named before the wait: GCC 12 may destroy a temporary of a co_await twice.
    AppStato::Operazione progetto = [](Motore& m) {
        return m.creaProgetto(QStringLiteral("Sito"), std::nullopt);
    };
    // The project comes first because Carlo's role names it.
    co_await anna.app().esegui(std::move(progetto));
    AppStato::Operazione collega = [](Motore& m) {
        return m.salvaPersona({QStringLiteral("sito")}, QStringLiteral("carlo@esempio.it"),
                              QStringLiteral("Carlo"), QStringLiteral("collega"), std::nullopt);
    };
    co_await anna.app().esegui(std::move(collega));
    co_await banco.entra(carlo, anna, QStringLiteral("carlo@esempio.it"));
    co_await banco.abbinaTessel(anna);
    co_await banco.sblocca(anna2, QStringLiteral("anna@esempio.it"));
    // prossimo() hands out the oldest event not yet taken, so a pairing left from the set-up would
    // be mistaken for the test's own.
    anna.dimentica();
    anna2.dimentica();
    carlo.dimentica();
}

} // namespace serrapasso::prova
