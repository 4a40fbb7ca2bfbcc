#pragma once

#include "service/net/AsyncTransfers.h"
#include "service/api/ServiceRequests.h"
#include "service/audiofile/BroadcastWaveTime.h"

#include <juce_events/juce_events.h>

#include <optional>

/** One render at a time: the upload, the status polls and the result download, with
    their progress, the last result file and the alerts the user has yet to see. A change
    message follows each step and each whole percent of a transfer's progress.

    It belongs to the processor, not to a window, so a render goes on while the plug-in's
    window is closed and a reopened window shows where it stands. Every transfer runs on a
    worker thread; every reaction, and every change message, happens on the message thread.
    Destroying the job cancels what runs and joins its worker.
*/
class RenderJob final : public juce::ChangeBroadcaster,
                        private juce::Timer
{
public:
    enum class Step
    {
        idle,
        uploading,
        rendering,
        downloading
    };

    RenderJob();
    ~RenderJob() override;

    /** Uploads the file for the record and follows the job to its result. Ignored while a
        job runs. Message thread.
    */
    void start (const larkhelm::UploadFields& fields, const juce::String& token);

    /** Follows a job the service already holds, as a saved project's render does: polls it
        and downloads its result as start() would, named after input and artistName.
        Ignored while a job runs. Message thread.
    */
    void resume (int jobId, const juce::String& jobHash, const juce::File& inputFile, const juce::String& artist,
                 const juce::String& token);

    /** Stops whatever runs (upload, polling or download), removes a partly written
        result, and returns to idle without an alert, at once: it never waits for the
        network or the disk. A result that had already taken its name when the cancel came
        is whole and stays: it becomes the result (and the job's ending done) as soon as
        its commit has been reported.
    */
    void cancel();

    /** Sends one status poll of the running job; the next follows 100 ms after its answer. */
    void pollInferStatus();

    /** Downloads a finished job's result into the result folder, named after the take and
        the artist the job was started with, under the first free name of its series.
    */
    void startResultDownload (const juce::URL& url);

    /** How long polls may go without one usable answer before the job ends with "The
        service stopped answering".
    */
    int retryDeadlineMs = 2 * 60 * 1000;

    Step getStep() const { return step; }
    bool isBusy() const { return step != Step::idle; }

    /** The share of the current upload or download done, from 0 to 1, or negative when its
        length is unknown; 0 while rendering or idle.
    */
    float getProgress() const { return progress; }

    int getInferId() const { return inferId; }
    juce::String getInferHash() const { return inferHash; }
    juce::URL getResultUrl() const { return resultUrl; }

    /** The last result that arrived whole; a failed download leaves it as it was. */
    juce::File getResultFile() const { return resultFile; }

    /** How the last job ended, once one has. */
    enum class Ending
    {
        none,
        done,
        failed,
        cancelled
    };

    Ending getLastEnding() const { return lastEnding; }

    /** The alert of the last job that failed: its title line and what happened. */
    juce::String getLastFailure() const { return lastFailure; }

    /** The alert texts of ended steps that no window has shown yet; taking them empties the list. */
    juce::StringArray takeAlerts();

    /** What no window has shown yet of results that did arrive, such as a result that
        carries no time reference; not failures. Taking them empties the list.
    */
    juce::StringArray takeNotes();

    /** Where results go: the result folder on the desktop unless set otherwise. */
    juce::File resultFolder;

private:
    void timerCallback() override;
    void uploadEnded (const TransferOutcome&);
    void pollEnded (const TransferOutcome&);
    void downloadEnded (const TransferOutcome&, juce::uint64 download);
    void lateDownloadEnded (const TransferOutcome&);
    void pollAgainLater (int retryAfterMs);
    void trackProgress (const TransferProgress&);
    void end (const juce::String& alert = {});
    void setStep (Step);

    AsyncTransfers transfers;
    AsyncTransfers::Key running = 0;
    juce::uint64 downloadsStarted = 0;
    juce::uint64 lateDownload = 0; // a cancelled download whose whole result stays

    Step step = Step::idle;
    float progress = 0.0f;
    int shownPercent = 0; // the whole percentage last announced
    juce::String token;
    juce::File input;
    juce::String artistName;
    std::optional<larkhelm::TimeReference> inputTimeReference; // where the take lies on its timeline
    std::shared_ptr<juce::String> resultNote;                  // why the result has none, once written
    int inferId = -1;
    juce::String inferHash;
    juce::URL resultUrl;
    juce::File resultFile;
    juce::uint32 lastUsableAnswer = 0;
    int retryDelayMs = 0;
    juce::StringArray alerts, notes;
    Ending lastEnding = Ending::none;
    juce::String lastFailure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderJob)
};
