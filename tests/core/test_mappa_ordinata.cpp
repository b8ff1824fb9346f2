/*
 * Applies the same random operations to a MappaOrdinata and to a plain vector of pairs, and
 * compares the two after every step. The vector is the reference: it keeps insertion order and is
 * searched linearly, with no index that could go stale.
 */
#include "core/comune/mappa_ordinata.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace serrapasso;

namespace {

using Mappa = MappaOrdinata<int, int>;
using Modello = std::vector<std::pair<int, int>>;

Modello comeModello(const Mappa& m)
{
    Modello fuori;
    for (const auto& [k, v] : m)
        fuori.emplace_back(k, v);
    return fuori;
}

// Random puts, replacements and removals around the size at which the map
// builds its index: order, lookups and size always match a plain list.
TEST(MappaOrdinata, ComeUnaListaSopraESottoLaSoglia)
{
    // The fixed seed repeats the same sequence on every run, so the key count and step in a
    // failure message lead back to it.
    std::mt19937 caso(7);
    // Keys stay below chiavi, which caps the map's size and makes replacements and removals
    // frequent.
    for (const int chiavi : {4, 9, 12, 40}) {
        Mappa m;
        Modello atteso;
        for (int passo = 0; passo < 2000; ++passo) {
            const int k = static_cast<int>(caso() % static_cast<unsigned>(chiavi));
            const auto it =
                std::find_if(atteso.begin(), atteso.end(), [k](const auto& p) { return p.first == k; });
            switch (caso() % 5) {
            case 0:
                EXPECT_EQ(m.togli(k), it != atteso.end());
                if (it != atteso.end())
                    atteso.erase(it);
                break;
            case 1:
                // A k of 0 empties both, so the map also has to grow again from nothing.
                m.togliSe([k](const auto& p) { return p.first >= k; });
                std::erase_if(atteso, [k](const auto& p) { return p.first >= k; });
                break;
            default:
                m.metti(k, passo);
                if (it != atteso.end())
                    it->second = passo; // a replacement keeps its place
                else
                    atteso.emplace_back(k, passo);
            }
            ASSERT_EQ(comeModello(m), atteso) << chiavi << " keys, step " << passo;
            ASSERT_EQ(m.size(), static_cast<qsizetype>(atteso.size()));
            for (int q = 0; q < chiavi; ++q) {
                const auto trovato =
                    std::find_if(atteso.begin(), atteso.end(), [q](const auto& p) { return p.first == q; });
                const int* v = m.trova(q);
                ASSERT_EQ(v != nullptr, trovato != atteso.end()) << q;
                if (v) {
                    EXPECT_EQ(*v, trovato->second);
                }
            }
        }
        const Mappa copia(m); // a copy has its own index
        // -1 lies outside the random keys, so this is surely an insertion, and the copy must not
        // see it.
        m.metti(-1, 0);
        EXPECT_EQ(comeModello(copia), atteso);
        EXPECT_FALSE(copia.contiene(-1));
    }
}

} // namespace
