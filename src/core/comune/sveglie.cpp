/*
 * Backs the Sveglie interface with QTimer: each call returns an object that owns one running
 * timer, single-shot or repeating, and dropping that object stops it.
 */
#include "sveglie.h"

#include <QTimer>

namespace serrapasso {

namespace {

class SvegliaQt final : public Sveglia
{
public:
    SvegliaQt(std::chrono::milliseconds intervallo, bool ripeti, std::function<void()> suona)
    {
        m_timer.setSingleShot(!ripeti);
        // The timer is its own context object, so the connection ends with it.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(suona));
        m_timer.start(intervallo);
    }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<Sveglia> SveglieQt::dopo(std::chrono::milliseconds ritardo, std::function<void()> suona)
{
    return std::make_unique<SvegliaQt>(ritardo, false, std::move(suona));
}

std::unique_ptr<Sveglia> SveglieQt::ogni(std::chrono::milliseconds periodo, std::function<void()> suona)
{
    return std::make_unique<SvegliaQt>(periodo, true, std::move(suona));
}

} // namespace serrapasso
