/*
 * Allocates, fills and releases the guarded memory behind secret keys; the bytes can be written
 * only until sigilla runs.
 */
#include "memoria_protetta.h"

#include "sodio.h"

#include <cstring>
#include <new>

namespace serrapasso {

MemoriaProtetta::MemoriaProtetta(std::size_t n)
    : m_n(n)
{
    // libsodium must be initialised before its guarded allocator is used.
    assicuraSodio();
    m_dati = static_cast<unsigned char*>(sodium_malloc(n));
    if (m_dati == nullptr)
        throw std::bad_alloc();
}

MemoriaProtetta::~MemoriaProtetta()
{
    // Accepts the region while it is still read-only.
    sodium_free(m_dati); // wipes before releasing
}

void MemoriaProtetta::sigilla()
{
    sodium_mprotect_readonly(m_dati);
}

std::shared_ptr<const MemoriaProtetta> MemoriaProtetta::copia(QByteArrayView bytes)
{
    return crea(static_cast<std::size_t>(bytes.size()), [&](unsigned char* d) {
        std::memcpy(d, bytes.data(), static_cast<std::size_t>(bytes.size()));
    });
}

} // namespace serrapasso
