#pragma once

#include <iterator>
#include <list>
#include <QHash>
#include <utility>

namespace serrapasso {

// A map that iterates in insertion order, with constant-time lookup, insertion
// and removal. Replacing a value keeps its place: the ledger's order decides
// which permission is found first. A small map (an item's few fields, held
// thousands of times) has no hash index: it is searched in order, and gets
// its index when it grows past `piccola` entries.
template <typename K, typename V> class MappaOrdinata
{
public:
    using Voce = std::pair<const K, V>;
    static constexpr std::size_t piccola = 8;

    MappaOrdinata() = default;
    MappaOrdinata(MappaOrdinata&&) noexcept = default;
    MappaOrdinata& operator=(MappaOrdinata&&) noexcept = default;
    // The index points into the list, so a copy rebuilds its own.
    MappaOrdinata(const MappaOrdinata& altra)
    {
        for (const auto& [chiave, valore] : altra.m_voci)
            metti(chiave, valore);
    }
    MappaOrdinata& operator=(const MappaOrdinata& altra)
    {
        if (this != &altra)
            *this = MappaOrdinata(altra);
        return *this;
    }
    ~MappaOrdinata() = default;

    // Read-only: threads may look up one map side by side (a sync's workers do).
    const V* trova(const K& chiave) const
    {
        if (!m_indice.isEmpty()) {
            const auto it = m_indice.constFind(chiave);
            return it == m_indice.cend() ? nullptr : &(*it)->second;
        }
        for (const auto& voce : m_voci) {
            if (voce.first == chiave)
                return &voce.second;
        }
        return nullptr;
    }
    V* trova(const K& chiave) { return const_cast<V*>(std::as_const(*this).trova(chiave)); }
    bool contiene(const K& chiave) const { return trova(chiave) != nullptr; }

    void metti(const K& chiave, V valore)
    {
        if (V* esistente = trova(chiave)) {
            *esistente = std::move(valore);
            return;
        }
        m_voci.emplace_back(chiave, std::move(valore));
        // The index is empty or holds every entry.
        if (!m_indice.isEmpty()) {
            m_indice.insert(chiave, std::prev(m_voci.end()));
        } else if (m_voci.size() > piccola) {
            for (auto it = m_voci.begin(); it != m_voci.end(); ++it)
                m_indice.insert(it->first, it);
        }
    }

    bool togli(const K& chiave)
    {
        const auto it = posizione(chiave);
        if (it == m_voci.end())
            return false;
        m_indice.remove(chiave);
        m_voci.erase(it);
        return true;
    }

    template <typename Predicato> void togliSe(Predicato&& predicato)
    {
        for (auto it = m_voci.begin(); it != m_voci.end();) {
            if (predicato(*it)) {
                m_indice.remove(it->first);
                it = m_voci.erase(it);
            } else {
                ++it;
            }
        }
    }

    auto begin() const { return m_voci.cbegin(); }
    auto end() const { return m_voci.cend(); }
    auto begin() { return m_voci.begin(); }
    auto end() { return m_voci.end(); }
    qsizetype size() const { return static_cast<qsizetype>(m_voci.size()); }
    bool isEmpty() const { return m_voci.empty(); }

private:
    typename std::list<Voce>::iterator posizione(const K& chiave)
    {
        if (!m_indice.isEmpty()) {
            const auto it = m_indice.find(chiave);
            return it == m_indice.end() ? m_voci.end() : *it;
        }
        for (auto it = m_voci.begin(); it != m_voci.end(); ++it) {
            if (it->first == chiave)
                return it;
        }
        return m_voci.end();
    }

    std::list<Voce> m_voci;
    QHash<K, typename std::list<Voce>::iterator> m_indice;
};

} // namespace serrapasso
