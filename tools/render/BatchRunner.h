#pragma once

#include "BatchOutcome.h"
#include "ProgressDisplay.h"
#include "service/api/RenderJob.h"
#include "service/api/ServiceRequests.h"

/** Renders a list of files, each once per artist, with up to `jobs` render jobs at once,
    each render with its own RenderJob, and reports each render's end to the display. A
    file's renders for its artists come one after another in the queue, so that they run
    side by side. Message thread only.

    A job that ends idle has either a result (rendered) or not (failed, with the alerts the
    app would show). Jobs that ended are kept until the next timer tick or the runner's end
    rather than deleted inside their own change message.
*/
class BatchRunner final : private juce::ChangeListener,
                          private juce::Timer
{
public:
    /** One voice of the batch: its catalogue record and the name results are called after. */
    struct Artist
    {
        juce::ValueTree record;
        juce::String name;
    };

    struct Settings
    {
        larkhelm::UploadFields fields; ///< everything but the file and the artist, which each job sets
        std::vector<Artist> artists;   ///< empty: the record and name in fields
        juce::String token;
        juce::File outputFolder; ///< empty: the result folder on the desktop
        int jobs = 2;
    };

    BatchRunner (Settings, ProgressDisplay&);

    /** Destroying the runner cancels what still runs and waits for the transfers' threads,
        which remove partly written results.
    */
    ~BatchRunner() override;

    /** Starts the files; finished is called once on the message thread when the last
        one has ended or the batch has been interrupted.
    */
    void start (const juce::Array<juce::File>& files, std::function<void()> finished);

    /** Checked a few times a second; once it holds, every running job is cancelled and
        the files not yet started are dropped.
    */
    std::function<bool()> stopRequested;

    /** The files counted as failed before the batch started (refused by the checks). */
    void countRefused (int howMany) { tally.failed += howMany; }

    larkhelm::BatchTally getTally() const { return tally; }

private:
    struct Work
    {
        juce::File input;
        int artist = -1; ///< into settings.artists; -1 for the one in fields
    };

    struct Running
    {
        larkhelm::FileProgress file;
        std::unique_ptr<RenderJob> job;
    };

    void startMore();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void conclude (Running&);
    void interrupt();
    void showProgress();
    void finishIfDone();
    void retire (std::unique_ptr<RenderJob>);

    Settings settings;
    ProgressDisplay& display;
    std::vector<Work> queue;
    size_t nextFile = 0;
    std::vector<std::unique_ptr<Running>> running;
    std::vector<std::unique_ptr<RenderJob>> retired;
    std::function<void()> onFinished;
    larkhelm::BatchTally tally;
    bool over = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchRunner)
};
