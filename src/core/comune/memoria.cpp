#include "memoria.h"

#include <cstdlib> // tells whether this is glibc
#include <QThreadPool>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace serrapasso {

void restituisciMemoriaLibera()
{
#ifdef __GLIBC__
    // Walking a fragmented heap takes a fraction of a second: not on the event loop.
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

void restituisciGrandiBlocchi()
{
#ifdef __GLIBC__
    // glibc raises its threshold for mapping a block on its own each time
    // such a block is freed, up to 32 MiB: after the first sync, the next
    // sync's megabytes of answer and parser land in the heap and stay
    // resident. A fixed threshold keeps them mapped, and unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

} // namespace serrapasso
