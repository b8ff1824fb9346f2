#pragma once

#include "core/comune/sveglie.h"
#include "core/proto/orologio.h"

#include <algorithm>
#include <map>
#include <QList>

namespace serrapasso::prova {

// Timers that ring only when the test moves their manual clock: `avanza`
// goes one second at a time and rings, in order, every timer due by then.
// The clock may be the one a Protocollo or a Vault reads, so that the
// second they see is the one the timers ring at.
class SveglieManuali final : public Sveglie
{
public:
    explicit SveglieManuali(std::shared_ptr<OrologioManuale> orologio)
        : m_orologio(std::move(orologio))
    {}

    std::unique_ptr<Sveglia> dopo(std::chrono::milliseconds ritardo, std::function<void()> suona) override
    {
        m_ritardi.append(ritardo);
        return _imposta(ritardo, std::chrono::milliseconds::zero(), std::move(suona));
    }
    std::unique_ptr<Sveglia> ogni(std::chrono::milliseconds periodo, std::function<void()> suona) override
    {
        return _imposta(periodo, periodo, std::move(suona));
    }

    void avanza(qint64 secondi)
    {
        for (qint64 s = 0; s < secondi; ++s) {
            m_orologio->avanza(1);
            for (auto it = _prossima(); it != m_impostate.end(); it = _prossima()) {
                // A copy: ringing may cancel this very timer.
                const std::function<void()> suona = it->second.suona;
                if (it->second.periodo > std::chrono::milliseconds::zero())
                    it->second.quando += it->second.periodo;
                else
                    m_impostate.erase(it);
                suona();
            }
        }
    }

    // Every delay asked of `dopo`, in order.
    const QList<std::chrono::milliseconds>& ritardiChiesti() const { return m_ritardi; }
    // How many repeating timers are set now.
    int ripetute() const
    {
        return static_cast<int>(std::count_if(m_impostate.begin(), m_impostate.end(), [](const auto& v) {
            return v.second.periodo > std::chrono::milliseconds::zero();
        }));
    }

private:
    struct Impostata
    {
        std::chrono::milliseconds quando;
        std::chrono::milliseconds periodo; // zero: once
        std::function<void()> suona;
    };

    class Maniglia final : public Sveglia
    {
    public:
        Maniglia(std::map<quint64, Impostata>& impostate, quint64 id)
            : m_impostate(impostate)
            , m_id(id)
        {}
        ~Maniglia() override { m_impostate.erase(m_id); }

    private:
        std::map<quint64, Impostata>& m_impostate;
        quint64 m_id;
    };

    std::chrono::milliseconds _adesso() const
    {
        return std::chrono::milliseconds(m_orologio->microsecondi() / 1000);
    }

    std::unique_ptr<Sveglia> _imposta(std::chrono::milliseconds tra, std::chrono::milliseconds periodo,
                                      std::function<void()> suona)
    {
        const quint64 id = ++m_ultimo;
        m_impostate.emplace(id, Impostata{_adesso() + tra, periodo, std::move(suona)});
        return std::make_unique<Maniglia>(m_impostate, id);
    }

    // The timer due first by now (the earliest set among equals), or end().
    std::map<quint64, Impostata>::iterator _prossima()
    {
        auto prima = m_impostate.end();
        for (auto it = m_impostate.begin(); it != m_impostate.end(); ++it)
            if (it->second.quando <= _adesso() &&
                (prima == m_impostate.end() || it->second.quando < prima->second.quando))
                prima = it;
        return prima;
    }

    std::shared_ptr<OrologioManuale> m_orologio;
    std::map<quint64, Impostata> m_impostate;
    quint64 m_ultimo = 0;
    QList<std::chrono::milliseconds> m_ritardi;
};

} // namespace serrapasso::prova
