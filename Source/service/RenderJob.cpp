#include "service/RenderJob.h"

#include "catalogue/CatalogueIds.h"
#include "service/AddressEscaping.h"
#include "service/OutcomeTexts.h"
#include "service/ResultFile.h"
#include "service/ServiceConfig.h"

namespace
{
constexpr int pollGapMs = 100;
} // namespace

RenderJob::RenderJob() = default;

RenderJob::~RenderJob()
{
    stopTimer();

    if (running != 0)
        transfers.cancel (running);

    // A result being written when the host unloads the plug-in is not a result.
    if (reservedTarget != juce::File())
        reservedTarget.deleteFile();
}

void RenderJob::start (const larkhelm::UploadFields& fields, const juce::String& newToken)
{
    if (isBusy())
        return;

    token = newToken;
    input = fields.file;
    artistName = fields.artistName;
    progress = 0.0f;
    setStep (Step::uploading);

    running = transfers.start (
        larkhelm::buildUploadRequest (fields, token),
        [this] (TransferOutcome outcome) { uploadEnded (outcome); },
        [this] (const TransferProgress& p) { trackProgress (p); });
}

void RenderJob::cancel()
{
    if (! isBusy())
        return;

    stopTimer();

    if (running != 0)
        transfers.cancel (running);

    running = 0;

    if (reservedTarget != juce::File())
        reservedTarget.deleteFile();

    reservedTarget = juce::File();
    inferId = -1;
    inferHash = {};
    end();
}

void RenderJob::uploadEnded (const TransferOutcome& outcome)
{
    running = 0;

    // No answer at all (no connection, a refused address, a time-out): silent, unless the
    // service could not be reached securely, which the user must hear of.
    if (! outcome.answered() || outcome.result == TransferOutcome::Result::notConnected)
        return end (outcome.secureConnectionFailed ? larkhelm::alertWithReason (larkhelm::outcomeTexts::uploadFailed, larkhelm::unreachableText (outcome))
                                                   : juce::String());

    const auto answer = larkhelm::readAnswer (outcome);
    const auto jobId = larkhelm::readJobId (answer);

    if (! jobId.has_value())
        return end ("Upload Failed");

    inferId = *jobId;
    inferHash = answer[ids::inferHash].toString();
    progress = 0.0f;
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
    const auto answer = larkhelm::readAnswer (outcome);

    // No answer, or the job still runs: ask again a little later.
    if (! answer.hasProperty (ids::audioFilePath))
        return startTimer (pollGapMs);

    resultUrl = larkhelm::rebuildResultUrl (answer[ids::audioFilePath].toString());
    inferId = -1;
    inferHash = {};
    startResultDownload (resultUrl);
}

void RenderJob::startResultDownload (const juce::URL& url)
{
    // Nothing would ever end the job otherwise: no transfer, no poll, overlay still up.
    if (url.isEmpty() || ! larkhelm::isFetchableAddress (url))
        return end ("Unable to download");

    if (running != 0)
        return;

    auto [nameInput, nameArtist] = resultNameSource != nullptr ? resultNameSource() : std::pair (input, artistName);
    const auto target = larkhelm::reserveResultTarget (nameInput, nameArtist, resultFolder != juce::File() ? resultFolder : larkhelm::resultFolder());

    if (! target.has_value())
        return end ("Unable to download");

    reservedTarget = *target;
    progress = 0.0f;
    setStep (Step::downloading);

    running = transfers.start (
        larkhelm::buildFileDownload (url, *target),
        [this, file = *target] (TransferOutcome outcome) { downloadEnded (outcome, file); },
        [this] (const TransferProgress& p) { trackProgress (p); });
}

void RenderJob::downloadEnded (const TransferOutcome& outcome, const juce::File& target)
{
    running = 0;
    reservedTarget = juce::File();

    if (outcome.isComplete2xx())
    {
        resultFile = target;
        return end();
    }

    // Nothing that did not arrive whole stays under the result's name.
    target.deleteFile();
    end (outcome.result == TransferOutcome::Result::notConnected ? "Unable to download" : "Download Failed");
}

void RenderJob::trackProgress (const TransferProgress& p)
{
    if (step == Step::uploading)
        progress = p.uploadTotal > 0 ? (float) p.uploaded / (float) p.uploadTotal : 0.0f;
    else if (step == Step::downloading)
        progress = p.downloadTotal > 0 ? (float) p.downloaded / (float) p.downloadTotal : -1.0f;
}

void RenderJob::end (const juce::String& alert)
{
    progress = 0.0f;

    if (alert.isNotEmpty())
        alerts.add (alert);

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
