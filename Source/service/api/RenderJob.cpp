#include "service/api/RenderJob.h"

#include "service/api/CatalogueIds.h"
#include "service/text/AddressEscaping.h"
#include "service/api/AnswerMeaning.h"
#include "service/audiofile/BroadcastWaveTime.h"
#include "service/storage/ResultFile.h"
#include "service/net/ServiceConfig.h"

namespace
{
constexpr int pollGapMs = 100;

/** Far beyond any rendered take: ten minutes of 32-bit stereo at 192 kHz is under 1 GiB. */
constexpr juce::int64 resultSizeLimit = (juce::int64) 4 << 30;
} // namespace

RenderJob::RenderJob() = default;

RenderJob::~RenderJob()
{
    stopTimer();

    // A result being written when the host unloads the plug-in is not a result: its
    // hidden partial file goes with the cancelled transfer. One that had taken its name
    // already is whole, and stays.
    if (running != 0)
        transfers.cancel (running);
}

void RenderJob::start (const larkhelm::UploadFields& fields, const juce::String& newToken)
{
    if (isBusy())
        return;

    token = newToken;
    input = fields.file;
    artistName = fields.artistName;
    // Read now: the result goes back to where the take lay, even if the file changes meanwhile.
    inputTimeReference = larkhelm::readTimeReference (input);
    progress = 0.0f;
    setStep (Step::uploading);

    running = transfers.start (
        larkhelm::buildUploadRequest (fields, token),
        [this] (TransferOutcome outcome) { uploadEnded (outcome); },
        [this] (const TransferProgress& p) { trackProgress (p); });
}

void RenderJob::resume (int jobId, const juce::String& jobHash, const juce::File& inputFile, const juce::String& artist,
                        const juce::String& newToken)
{
    if (isBusy() || jobId < 0)
        return;

    token = newToken;
    input = inputFile;
    artistName = artist;
    inputTimeReference = larkhelm::readTimeReference (input);
    inferId = jobId;
    inferHash = jobHash;
    progress = 0.0f;
    lastUsableAnswer = juce::Time::getMillisecondCounter();
    retryDelayMs = 0;
    setStep (Step::rendering);
    pollInferStatus();
}

void RenderJob::cancel()
{
    if (! isBusy())
        return;

    lastEnding = Ending::cancelled;

    stopTimer();

    // Never waits, not even for a result being flushed to the disk: a download stopped
    // before its file claimed its name leaves nothing. One that had claimed it is whole;
    // it stays, and its outcome, still to come, makes it this job's result after all.
    if (running != 0 && ! transfers.cancel (running) && step == Step::downloading)
        lateDownload = downloadsStarted;

    running = 0;
    inferId = -1;
    inferHash = {};
    end();
}

void RenderJob::uploadEnded (const TransferOutcome& outcome)
{
    running = 0;
    const auto answer = larkhelm::readUploadOutcome (outcome);

    if (! answer.jobId.has_value())
        return end ("Upload Failed\n" + answer.reason);

    inferId = *answer.jobId;
    inferHash = answer.inferHash;
    progress = 0.0f;
    lastUsableAnswer = juce::Time::getMillisecondCounter();
    retryDelayMs = 0;
    setStep (Step::rendering);
    startTimer (pollGapMs);
}

void RenderJob::timerCallback()
{
    stopTimer();

    if (inferId >= 0 && running == 0)
        pollInferStatus();
}

void RenderJob::pollInferStatus()
{
    if (inferId < 0 || running != 0)
        return;

    running = transfers.start (larkhelm::buildPollRequest (inferId, inferHash, token),
                               [this] (TransferOutcome outcome) { pollEnded (outcome); });
}

void RenderJob::pollEnded (const TransferOutcome& outcome)
{
    running = 0;
    const auto answer = larkhelm::readPollOutcome (outcome);

    switch (answer.meaning)
    {
        case larkhelm::AnswerMeaning::running:
            lastUsableAnswer = juce::Time::getMillisecondCounter();
            retryDelayMs = 0;
            return startTimer (pollGapMs);

        case larkhelm::AnswerMeaning::retryLater:
            return pollAgainLater (answer.retryAfterMs);

        case larkhelm::AnswerMeaning::failed:
            inferId = -1;
            inferHash = {};
            return end ("Render Failed\n" + answer.reason);

        case larkhelm::AnswerMeaning::done:
            break;
    }

    resultUrl = answer.result;
    inferId = -1;
    inferHash = {};
    startResultDownload (resultUrl);
}

void RenderJob::pollAgainLater (int retryAfterMs)
{
    const auto sinceUsable = (int) (juce::Time::getMillisecondCounter() - lastUsableAnswer);

    if (sinceUsable >= retryDeadlineMs)
    {
        inferId = -1;
        inferHash = {};
        return end ("Render Failed\nThe service stopped answering");
    }

    // An outage is not asked ten times a second; nor past the deadline.
    retryDelayMs = larkhelm::nextRetryDelayMs (retryDelayMs, retryAfterMs);
    startTimer (juce::jlimit (1, juce::jmax (1, retryDeadlineMs - sinceUsable), retryDelayMs));
}

void RenderJob::startResultDownload (const juce::URL& url)
{
    // Nothing would ever end the job otherwise: no transfer, no poll, overlay still up.
    if (url.isEmpty() || ! larkhelm::isFetchableAddress (url))
        return end ("Unable to download");

    if (running != 0)
        return;

    // Named after what was uploaded, whatever a window shows by now. The name is only
    // taken when the whole file is there; until then it lies hidden beside it.
    const auto folder = resultFolder != juce::File() ? resultFolder : larkhelm::resultFolder();

    if (! folder.isDirectory() && ! folder.createDirectory())
        return end ("Unable to download");

    larkhelm::removeStalePartials (folder);

    auto request = larkhelm::buildFileDownload (url, larkhelm::chooseResultTarget (input, artistName, folder), resultSizeLimit);
    request.numberIfTaken = true;

    // Hosts that place files by their time reference put the result where the take was.
    // A result that cannot hold one is still the result: it is kept as the service sent it.
    // The worker writes the note before the outcome is posted, and only then is it read.
    resultNote = std::make_shared<juce::String>();

    if (inputTimeReference.has_value())
        request.finishFile = [time = *inputTimeReference, note = resultNote] (const juce::File& result) {
            *note = larkhelm::carryTimeReference (result, time);
            return true;
        };

    progress = 0.0f;
    setStep (Step::downloading);

    const auto download = ++downloadsStarted;
    running = transfers.start (
        std::move (request),
        [this, download] (TransferOutcome outcome) { downloadEnded (outcome, download); },
        [this] (const TransferProgress& p) { trackProgress (p); });
}

void RenderJob::downloadEnded (const TransferOutcome& outcome, juce::uint64 download)
{
    if (download == lateDownload)
        return lateDownloadEnded (outcome);

    running = 0;

    if (outcome.isComplete2xx() && outcome.savedAs != juce::File())
    {
        resultFile = outcome.savedAs;
        lastEnding = Ending::done;

        if (resultNote != nullptr && resultNote->isNotEmpty())
            notes.add ("The result carries no time reference: " + *resultNote);

        return end();
    }

    // A whole result that no name could be found for is not lost: the user is told where it is.
    if (outcome.keptAs != juce::File())
        return end ("Download Failed\nThe whole result is kept as " + outcome.keptAs.getFullPathName());

    // Nothing that did not arrive whole carries a result's name.
    end (outcome.result == TransferOutcome::Result::notConnected ? "Unable to download" : "Download Failed");
}

void RenderJob::lateDownloadEnded (const TransferOutcome& outcome)
{
    lateDownload = 0;

    // Whole, but without a name: the user still learns where it lies.
    if (outcome.keptAs != juce::File())
    {
        alerts.add ("Download Failed\nThe whole result is kept as " + outcome.keptAs.getFullPathName());
        return sendChangeMessage();
    }

    // Cancelled meanwhile is the cancel's own ending: nothing was kept.
    if (! outcome.isComplete2xx() || outcome.savedAs == juce::File())
        return;

    resultFile = outcome.savedAs;

    if (! isBusy())
        lastEnding = Ending::done;

    sendChangeMessage();
}

void RenderJob::trackProgress (const TransferProgress& p)
{
    if (step == Step::uploading)
        progress = p.uploadTotal > 0 ? (float) p.uploaded / (float) p.uploadTotal : 0.0f;
    else if (step == Step::downloading)
        progress = p.downloadTotal > 0 ? (float) p.downloaded / (float) p.downloadTotal : -1.0f;
    else
        return;

    // Views that show the percentage repaint when it moves, never on a clock of their own.
    const auto percent = progress < 0.0f ? -1 : (int) (progress * 100.0f);

    if (percent != shownPercent)
    {
        shownPercent = percent;
        sendChangeMessage();
    }
}

void RenderJob::end (const juce::String& alert)
{
    progress = 0.0f;

    if (alert.isNotEmpty())
    {
        alerts.add (alert);
        lastEnding = Ending::failed;
        lastFailure = alert;
    }

    setStep (Step::idle);
}

void RenderJob::setStep (Step newStep)
{
    step = newStep;
    sendChangeMessage();
}

juce::StringArray RenderJob::takeAlerts()
{
    return std::exchange (alerts, {});
}

juce::StringArray RenderJob::takeNotes()
{
    return std::exchange (notes, {});
}
