#pragma once

#include "VoiceConverter.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace larkhelm::devservice
{
/** The render jobs: each upload becomes one, converted in the order they arrived by a few
    worker threads (one per core, at least two), so that jobs uploaded together are
    converted together, as a real service would.
    A job reports "running" until both its conversion has ended and its minimum running
    time has passed; a job whose upload could not be converted reports "failed".
*/
class JobQueue
{
public:
    JobQueue();
    ~JobQueue();

    /** A new job identifier, so that the job's folders can be named before it is queued. */
    int reserveId();

    /** Queues the conversion of a reserved job and returns its hash; `resultUrl` is what
        the poll answers once it is done.
    */
    juce::String add (int id, ConversionSettings settings, const juce::String& resultUrl, double minimumSeconds);

    enum class State
    {
        unknown,
        wrongHash,
        running,
        done,
        failed
    };

    struct Status
    {
        State state = State::unknown;
        juce::String resultUrl;
        juce::String error;
        int stepsApplied = 0;
        double measuredPitchHz = 0.0;
    };

    Status status (int id, const juce::String& hash) const;

    /** Ends the workers; a conversion under way is abandoned. */
    void shutdown();

private:
    struct Job
    {
        ConversionSettings settings;
        juce::String hash;
        juce::String resultUrl;
        juce::int64 readyAfterMs = 0;
        bool converted = false;
        ConversionOutcome outcome;
    };

    void work();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::map<int, Job> jobs;
    std::deque<int> waiting;
    int nextId = 1;
    std::atomic<bool> cancel { false };
    std::vector<std::thread> workers;
};
} // namespace larkhelm::devservice
