#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace larkhelm::test
{
/** What happened, in the order it happened, from any thread: tests of asynchronous work
    assert this order rather than how long anything took.
*/
class EventLog
{
public:
    void add (const juce::String& event)
    {
        const std::scoped_lock sl (lock);
        events.add (event);
        changed.notify_all();
    }

    /** Waits until the events so far meet the condition; false when the time ran out. */
    bool waitFor (const std::function<bool (const juce::StringArray&)>& condition, int timeoutMs)
    {
        std::unique_lock ul (lock);
        return changed.wait_for (ul, std::chrono::milliseconds (timeoutMs), [&] { return condition (events); });
    }

    juce::StringArray all() const
    {
        const std::scoped_lock sl (lock);
        return events;
    }

private:
    mutable std::mutex lock;
    std::condition_variable changed;
    juce::StringArray events;
};
} // namespace larkhelm::test
