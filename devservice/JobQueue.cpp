/*
 * Runs conversions on a fixed set of worker threads and answers polls about them. A caller takes
 * an id from reserveId, passes it to add, and then asks status with that id and the returned hash.
 * Jobs, the waiting ids and the id counter share one mutex, which is released during a conversion
 * so that polls and other workers can go on.
 */
#include "JobQueue.h"

namespace larkhelm::devservice
{
JobQueue::JobQueue()
{
    // hardware_concurrency may return 0 when the core count is unknown.
    const auto count = juce::jmax (2u, std::thread::hardware_concurrency());

    for (unsigned i = 0; i < count; ++i)
        workers.emplace_back ([this] { work(); });
}

JobQueue::~JobQueue()
{
    shutdown();
}

void JobQueue::shutdown()
{
    {
        // Setting the flag under the lock keeps a worker from missing the wake-up between testing
        // its condition and falling asleep.
        const std::scoped_lock guard (lock);
        cancel = true;
    }
    wake.notify_all();

    // Joined threads are no longer joinable, so the destructor can call this again after an
    // explicit shutdown.
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
}

int JobQueue::reserveId()
{
    const std::scoped_lock guard (lock);
    return nextId++;
}

juce::String JobQueue::add (int id, ConversionSettings settings, const juce::String& resultUrl, double minimumSeconds)
{
    const auto hash = juce::Uuid().toString(); // 32 hex digits

    Job job;
    job.settings = std::move (settings);
    job.hash = hash;
    job.resultUrl = resultUrl;
    job.readyAfterMs = juce::Time::currentTimeMillis() + (juce::int64) (juce::jmax (0.0, minimumSeconds) * 1000.0);

    {
        const std::scoped_lock guard (lock);
        // emplace keeps an existing entry, so an id must be added only once. The job is stored
        // before its id is queued, which lets work look it up without checking.
        jobs.emplace (id, std::move (job));
        waiting.push_back (id);
    }

    wake.notify_all();
    return hash;
}

JobQueue::Status JobQueue::status (int id, const juce::String& hash) const
{
    const std::scoped_lock guard (lock);
    Status status;
    const auto found = jobs.find (id);

    if (found == jobs.end())
        return status;

    const auto& job = found->second;

    if (job.hash != hash)
    {
        status.state = State::wrongHash;
        return status;
    }

    status.stepsApplied = job.outcome.stepsApplied;
    status.measuredPitchHz = job.outcome.measuredPitchHz;

    // A conversion that takes 300 ms with a minimum of 2 seconds reports running until the 2
    // seconds are over. Failures are held back in the same way.
    if (! job.converted || juce::Time::currentTimeMillis() < job.readyAfterMs)
        status.state = State::running;
    else if (job.outcome.succeeded)
    {
        status.state = State::done;
        status.resultUrl = job.resultUrl;
    }
    else
    {
        status.state = State::failed;
        status.error = job.outcome.error;
    }

    return status;
}

void JobQueue::work()
{
    for (;;)
    {
        int id = 0;
        ConversionSettings settings;

        {
            std::unique_lock guard (lock);
            wake.wait (guard, [this] { return cancel || ! waiting.empty(); });

            // Cancelling is tested before taking an id, so jobs still waiting at shutdown are not
            // started.
            if (cancel)
                return;

            id = waiting.front();
            waiting.pop_front();
            settings = jobs[id].settings;
        }

        auto outcome = convertVoice (settings, cancel);

        const std::scoped_lock guard (lock);
        jobs[id].outcome = outcome;
        jobs[id].converted = true;
    }
}
} // namespace larkhelm::devservice
