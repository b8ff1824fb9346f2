#pragma once

namespace serrapasso {

// Hands the heap's free pages back to the system, on a worker thread. glibc
// keeps what a burst of allocations freed (above all in worker threads'
// arenas) for the life of the process; after a bulk job that would leave the
// resident size at its peak.
void restituisciMemoriaLibera();

// Blocks of a quarter MiB and more go back to the system as soon as they are
// freed. Called once, at the start of a process that syncs a vault.
void restituisciGrandiBlocchi();

} // namespace serrapasso
