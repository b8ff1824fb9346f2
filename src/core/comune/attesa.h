#pragma once

#include <coroutine>
#include <memory>
#include <QTimer>
#include <utility>

namespace serrapasso {

// A one-shot awaitable that a callback resolves, for waits on "whichever of
// these signals comes first". The waiting coroutine resumes from the event
// loop, never inside the emitting object's signal, so it may delete that
// object; resolving twice, or after the waiter is gone, does nothing.
template <typename T> class Attesa
{
    struct Stato
    {
        bool fatto = false;
        T valore{};
        std::coroutine_handle<> attesa;
    };

public:
    Attesa()
        : m_stato(std::make_shared<Stato>())
    {}

    // A handle for callbacks: copying it keeps the shared state alive.
    class Risolutore
    {
    public:
        explicit Risolutore(std::shared_ptr<Stato> stato)
            : m_stato(std::move(stato))
        {}
        void operator()(T valore) const
        {
            if (m_stato->fatto)
                return;
            m_stato->fatto = true;
            m_stato->valore = std::move(valore);
            if (auto h = std::exchange(m_stato->attesa, {}))
                QTimer::singleShot(0, [h] { h.resume(); });
        }
        // Resumes the waiter inside this call. For an owner's destructor: a
        // waiter left suspended would keep its frame for ever, and this one
        // must leave without touching the object being destroyed.
        void subito(T valore) const
        {
            if (m_stato->fatto)
                return;
            m_stato->fatto = true;
            m_stato->valore = std::move(valore);
            if (auto h = std::exchange(m_stato->attesa, {}))
                h.resume();
        }

    private:
        std::shared_ptr<Stato> m_stato;
    };

    Risolutore risolutore() const { return Risolutore(m_stato); }

    bool await_ready() const noexcept { return m_stato->fatto; }
    void await_suspend(std::coroutine_handle<> h) noexcept { m_stato->attesa = h; }
    T await_resume() { return std::move(m_stato->valore); }

private:
    std::shared_ptr<Stato> m_stato;
};

} // namespace serrapasso
