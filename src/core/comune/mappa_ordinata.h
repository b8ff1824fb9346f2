#pragma once

#include <iterator>
#include <list>
#include <QHash>
#include <utility>

namespace serrapasso {

// A map that iterates in insertion order, with constant-time lookup, insertion
// and removal. Replacing a value keeps its place: the ledger's order decides
// which permission is found first.
template <typename K, typename V> class MappaOrdinata
{
public:
    using Voce = std::pair<const K, V>;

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

    const V* trova(const K& chiave) const
    {
        const auto it = m_indice.constFind(chiave);
        return it == m_indice.cend() ? nullptr : &(*it)->second;
    }
    V* trova(const K& chiave)
    {
        const auto it = m_indice.find(chiave);
        return it == m_indice.end() ? nullptr : &(*it)->second;
    }
    bool contiene(const K& chiave) const { return m_indice.contains(chiave); }

    void metti(const K& chiave, V valore)
    {
        if (V* esistente = trova(chiave)) {
            *esistente = std::move(valore);
            return;
        }
        m_voci.emplace_back(chiave, std::move(valore));
        m_indice.insert(chiave, std::prev(m_voci.end()));
    }

    bool togli(const K& chiave)
    {
        const auto it = m_indice.find(chiave);
        if (it == m_indice.end())
            return false;
        m_voci.erase(*it);
        m_indice.erase(it);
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
    qsizetype size() const { return m_indice.size(); }
    bool isEmpty() const { return m_indice.isEmpty(); }

private:
    std::list<Voce> m_voci;
    QHash<K, typename std::list<Voce>::iterator> m_indice;
};

} // namespace serrapasso
