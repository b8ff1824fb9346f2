// A flood of envelopes with forged signatures beside a host and a device
// doing their work: every forgery is refused as such and every honest round
// goes through while it runs. How much the flood slows the honest rounds is a
// speed goal, measured by bench-diluvio.

#include "diluvio.h"
#include "supporto/attendi.h"

#include <cstdio>

using namespace serrapasso;
using namespace serrapasso::prova;

namespace {

TEST_F(Diluvio, LeFirmeFalseNonFermanoChiLavora)
{
    attendi([](Diluvio* t) -> QCoro::Task<> {
        // An honest round the relay refuses throws inside the measure.
        const Diluvio::Misura m = co_await t->misura();
        std::printf("diluvio: mediana da soli %.2f ms, sotto il diluvio %.2f ms; %d firme false rifiutate\n",
                    mediana(m.soli), mediana(m.sottoDiluvio), m.rifiutati);
        EXPECT_EQ(m.altro, 0) << "every forgery is refused as such";
        EXPECT_GT(m.rifiutati, static_cast<int>(m.sottoDiluvio.size()) / 2)
            << "the flood ran beside the honest rounds";
        EXPECT_EQ(m.sottoDiluvio.size(), m.soli.size()) << "every honest round under the flood went through";
    }(this));
}

} // namespace
