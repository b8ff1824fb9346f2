// The reconnection's wait: within half and all of the back-off, and spread.

#include "core/comune/pausa.h"

#include <gtest/gtest.h>
#include <set>

using namespace serrapasso;

// Draws 500 waits from one fixed seed for 2, 4 and 60 seconds, checking millisecond bounds (1000
// to 2000 for 2 seconds) and over 100 distinct values, so a constant wait fails.
TEST(PausaConScarto, TraMetaETuttaESparsa)
{
    QRandomGenerator caso(42);
    for (const int secondi : {2, 4, 60}) {
        std::set<qint64> viste;
        for (int i = 0; i < 500; ++i) {
            const qint64 ms = pausaConScarto(secondi, caso).count();
            EXPECT_GE(ms, secondi * 500) << secondi;
            EXPECT_LE(ms, secondi * 1000) << secondi;
            viste.insert(ms);
        }
        EXPECT_GT(viste.size(), 100U) << "devices lost together come back spread out, " << secondi << " s";
    }
}
