#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace serrapasso {

// A timer set through Sveglie; destroying it cancels it.
class Sveglia
{
public:
    virtual ~Sveglia() = default;
};

// Where the engine's timers come from: Qt's in the program; a test's own,
// rung by a manual clock, so that minutes of back-off, pings and refreshes
// pass in an instant and in a known order.
class Sveglie
{
public:
    virtual ~Sveglie() = default;
    // `suona` once, `ritardo` from now.
    virtual std::unique_ptr<Sveglia> dopo(std::chrono::milliseconds ritardo, std::function<void()> suona) = 0;
    // `suona` every `periodo`, the first time one `periodo` from now.
    virtual std::unique_ptr<Sveglia> ogni(std::chrono::milliseconds periodo, std::function<void()> suona) = 0;
};

// Qt's timers, on the event loop of the thread that sets them.
class SveglieQt final : public Sveglie
{
public:
    std::unique_ptr<Sveglia> dopo(std::chrono::milliseconds ritardo, std::function<void()> suona) override;
    std::unique_ptr<Sveglia> ogni(std::chrono::milliseconds periodo, std::function<void()> suona) override;
};

} // namespace serrapasso
