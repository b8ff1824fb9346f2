#pragma once

#include <atomic>
#include <memory>
#include <QtGlobal>

namespace serrapasso {

// The one source of time. Everything that asks "what second is it" goes
// through an Orologio, so tests can stand at any second.
class Orologio
{
public:
    virtual ~Orologio() = default;
    virtual qint64 microsecondi() const = 0;

    // Whole seconds since the epoch: microseconds truncated twice by 1000.
    qint64 adesso() const { return microsecondi() / 1000 / 1000; }

    static std::shared_ptr<const Orologio> diSistema();
};

class OrologioDiSistema final : public Orologio
{
public:
    qint64 microsecondi() const override;
};

// A clock that stands still until moved.
class OrologioManuale final : public Orologio
{
public:
    explicit OrologioManuale(qint64 secondo = 0) { fissa(secondo); }

    qint64 microsecondi() const override { return m_micro.load(); }
    void fissa(qint64 secondo) { m_micro.store(secondo * 1000 * 1000); }
    void avanza(qint64 secondi) { m_micro.fetch_add(secondi * 1000 * 1000); }

private:
    std::atomic<qint64> m_micro{0};
};

} // namespace serrapasso
