/*
 * Works through a queue of file and artist pairs with a limited number of RenderJobs at a time.
 * startMore fills the free slots; a job's change message leads to conclude once the job is no
 * longer busy, which frees its slot for the next. The timer polls for a stop request, refreshes
 * the progress and deletes retired jobs. Every path that can empty the batch ends in finishIfDone,
 * which reports the end once. The state has no lock, so it all relies on running on the message
 * thread.
 */
#include "BatchRunner.h"

namespace
{
constexpr int tickMs = 100;
} // namespace

BatchRunner::BatchRunner (Settings s, ProgressDisplay& d)
    : settings (std::move (s)), display (d)
{
    // With no slot at all, nothing would start and the batch would never finish.
    settings.jobs = juce::jmax (1, settings.jobs);
}

BatchRunner::~BatchRunner()
{
    stopTimer();

    // Listeners go before the cancel, so that no job can call back into a runner being destroyed.
    for (auto& r : running)
    {
        r->job->removeChangeListener (this);
        r->job->cancel();
    }

    // The jobs' destructors join their transfer threads.
    running.clear();
    retired.clear();
}

void BatchRunner::start (const juce::Array<juce::File>& files, std::function<void()> finished)
{
    queue.clear();

    for (const auto& file : files)
    {
        // Files A and B with artists X and Y queue as A-X, A-Y, B-X, B-Y.
        if (settings.artists.empty())
            queue.push_back ({ file, -1 });

        for (size_t a = 0; a < settings.artists.size(); ++a)
            queue.push_back ({ file, (int) a });
    }

    nextFile = 0;
    onFinished = std::move (finished);
    startTimer (tickMs);
    startMore();
    // With an empty list this calls finished before start returns.
    finishIfDone();
}

void BatchRunner::startMore()
{
    while (! over && (int) running.size() < settings.jobs && nextFile < queue.size())
    {
        const auto& work = queue[nextFile];
        auto r = std::make_unique<Running>();
        // The index is the place in the queue, so two renders of one file have different indices
        // and the display can tell them apart.
        r->file.index = (int) nextFile++;
        r->file.input = work.input;
        r->job = std::make_unique<RenderJob>();

        if (settings.outputFolder != juce::File())
            r->job->resultFolder = settings.outputFolder;

        r->job->addChangeListener (this);

        auto fields = settings.fields;
        fields.file = r->file.input;

        if (work.artist >= 0)
        {
            const auto& artist = settings.artists[(size_t) work.artist];
            fields.record = artist.record;
            fields.artistName = artist.name;

            // Only several voices need telling apart in the progress and failure lines.
            if (settings.artists.size() > 1)
                r->file.artist = artist.name;
        }

        r->job->start (fields, settings.token);
        r->file.step = r->job->getStep();
        running.push_back (std::move (r));
    }

    showProgress();
}

void BatchRunner::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    for (auto& r : running)
    {
        if (r->job.get() != source)
            continue;

        // Change messages are coalesced: what counts is where the job stands now.
        if (r->job->isBusy())
            return showProgress();

        // conclude erases from the vector this loop walks, so the loop must end here.
        conclude (*r);
        break;
    }

    startMore();
    finishIfDone();
}

void BatchRunner::conclude (Running& r)
{
    const auto result = r.job->getResultFile();
    const auto alerts = r.job->takeAlerts();
    r.file.step = RenderJob::Step::idle;

    // An alert makes the render a failure even when there is a result file.
    if (result != juce::File() && alerts.isEmpty())
    {
        ++tally.rendered;
        display.rendered (r.file, result);
    }
    else
    {
        ++tally.failed;
        display.failed (r.file, larkhelm::failureReason (alerts));
    }

    r.job->removeChangeListener (this);
    retire (std::move (r.job));
    // The job has just been moved out, so the null pointer marks this entry. Erasing it destroys
    // r, which must not be used afterwards.
    running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& each) { return each->job == nullptr; }),
                   running.end());
}

void BatchRunner::timerCallback()
{
    // Not inside a job's own change message, so its object can go now.
    retired.clear();

    if (! over && stopRequested != nullptr && stopRequested())
        return interrupt();

    showProgress();
}

void BatchRunner::interrupt()
{
    tally.interrupted = true;
    // Skipping to the end of the queue drops the waiting files and lets finishIfDone pass.
    // Cancelled jobs count as neither rendered nor failed.
    nextFile = queue.size();

    for (auto& r : running)
    {
        r->job->removeChangeListener (this);
        r->job->cancel();
        retire (std::move (r->job));
    }

    running.clear();
    finishIfDone();
}

void BatchRunner::showProgress()
{
    juce::Array<larkhelm::FileProgress> files;

    for (auto& r : running)
    {
        r->file.step = r->job->getStep();
        r->file.progress = r->job->getProgress();
        files.add (r->file);
    }

    display.update (files);
}

void BatchRunner::finishIfDone()
{
    if (over || ! running.empty() || nextFile < queue.size())
        return;

    // Set before the callback, so the end is reported once. Nothing clears it: a runner serves one
    // batch.
    over = true;
    stopTimer();
    display.finish();

    if (onFinished != nullptr)
        onFinished();
}

void BatchRunner::retire (std::unique_ptr<RenderJob> job)
{
    if (job != nullptr)
        retired.push_back (std::move (job));
}
