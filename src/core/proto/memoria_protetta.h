#pragma once

#include <cstddef>
#include <memory>
#include <QByteArrayView>

namespace serrapasso {

// Secret bytes (seeds, secret keys) in libsodium's guarded memory: guard pages
// around them, never swapped, wiped on release, read-only once written.
class MemoriaProtetta
{
public:
    // Takes n bytes, lets riempi write them, then seals them read-only.
    template <typename Riempi>
    static std::shared_ptr<const MemoriaProtetta> crea(std::size_t n, Riempi&& riempi)
    {
        auto m = std::shared_ptr<MemoriaProtetta>(new MemoriaProtetta(n));
        riempi(m->m_dati);
        m->sigilla();
        return m;
    }

    static std::shared_ptr<const MemoriaProtetta> copia(QByteArrayView bytes);

    ~MemoriaProtetta();
    MemoriaProtetta(const MemoriaProtetta&) = delete;
    MemoriaProtetta& operator=(const MemoriaProtetta&) = delete;

    const unsigned char* dati() const noexcept { return m_dati; }
    std::size_t dimensione() const noexcept { return m_n; }

private:
    explicit MemoriaProtetta(std::size_t n);
    void sigilla();

    unsigned char* m_dati = nullptr;
    std::size_t m_n = 0;
};

} // namespace serrapasso
