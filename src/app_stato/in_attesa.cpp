/*
 * Counts what awaits a decision, with inAttesa as the shared base of the other two totals.
 */
#include "in_attesa.h"

namespace serrapasso {

int inAttesa(const Motore& motore)
{
    return static_cast<int>(motore.richieste().size() + motore.proposte().size() + motore.store().size() +
                            motore.amend().size());
}

int inAttesaDelVassoio(const AppStato& app)
{
    int n = 0;
    for (const auto& g : app.gruppi())
        if (g->motore)
            n += inAttesa(*g->motore);
    return n;
}

int daDecidere(const GruppoApp& gruppo)
{
    if (!gruppo.motore)
        return 0;
    int n = inAttesa(*gruppo.motore);
    // Three requests and two pairings, of which this person may confirm one, give four.
    for (const auto& [id, abbinamento] : gruppo.motore->abbinamenti())
        if (gruppo.motore->puoConfermare(abbinamento))
            ++n;
    return n;
}

} // namespace serrapasso
