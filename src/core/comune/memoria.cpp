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

} // namespace serrapasso
