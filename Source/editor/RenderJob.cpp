// The render job's steps: upload, polling and the result download. They live in the
// editor, which is the job's timer and its download listener.

#include "editor/LarkhelmProcessorEditor.h"

#include "catalogue/CatalogueIds.h"
#include "editor/WarningAlert.h"
#include "service/ResultAddress.h"
#include "service/ResultFile.h"
#include "service/ServiceConfig.h"
#include "service/ServiceRequests.h"

namespace
{
// Gives the job's failures one title. The alert does not block, so the code after a call runs
// while it is still on screen.
void showError (const juce::String& message)
{
    showWarningAlert ("Error", message);
}
} // namespace

// Sends the form and, when the answer carries an id, leaves the rest to the timer. isProcessing
// stays set across the whole job; the failed exits here, abandonJob() and resultDownloadEnded()
// clear it.
void LarkhelmProcessorEditor::startRender()
{
    isProcessing = true;
    repaint();

    const auto artistName = artistDropdown.getSelectedArtistName();

    UploadFields fields;
    // getChildWithProperty() gives an invalid tree when no model has this artist name.
    fields.record = catalogue.getChildWithName (ids::models).getChildWithProperty (ids::artistName, artistName);
    fields.autoPredict = autoPredictButton.getToggleState();
    fields.pitch = pitchSlider.getValue();
    fields.artistName = artistName;
    fields.file = audioSelectRegion.selectedFile;

    const auto stream = openServiceStream (buildUploadRequest (fields), token, 25000,
                                           juce::URL::ParameterHandling::inPostData);

    if (stream == nullptr)
    {
        isProcessing = false;
        repaint();
        return;
    }

    const auto answer = readAnswer (*stream);

    if (answer.hasProperty (ids::id))
    {
        // Both values must be in place before the timer starts, because timerCallback() takes an
        // inferId of -1 to mean that no job is waiting and stops the timer.
        inferId = readInferId (answer);
        inferHash = answer[ids::inferHash].toString();
        startTimer (100);
    }
    else
    {
        showError ("Upload Failed");
        isProcessing = false;
        repaint();
    }

    resized();
}

void LarkhelmProcessorEditor::timerCallback()
{
    if (inferId == -1)
    {
        stopTimer();
        return;
    }

    pollInferStatus();
    repaint();
}

void LarkhelmProcessorEditor::pollInferStatus()
{
    const auto stream = openServiceStream (buildPollRequest (inferId, inferHash), token, 5000,
                                           juce::URL::ParameterHandling::inPostData);

    // A failed connection does not end the job: the id and the timer stay as they are, so the next
    // tick asks again.
    if (stream == nullptr)
        return;

    const auto answer = readAnswer (*stream);

    // Without a path in the answer the result is not ready yet, and polling goes on.
    if (! answer.hasProperty (ids::audioFilePath))
    {
        repaint();
        return;
    }

    resultUrl = rebuildResultUrl (answer[ids::audioFilePath].toString());
    startResultDownload (resultUrl);

    // Polling ends as soon as a path has come, so that no later tick starts the same download
    // again.
    inferId = -1;
    inferHash = {};
    stopTimer();
}

void LarkhelmProcessorEditor::startResultDownload (juce::URL url)
{
    // Nothing would ever end the job otherwise: no transfer, no timer, overlay still up.
    if (url.isEmpty() || ! isFetchableAddress (url))
    {
        abandonJob ("Unable to download");
        return;
    }

    const auto target = chooseResultTarget (audioSelectRegion.selectedFile, artistDropdown.getSelectedArtistName());

    if (downloadTask != nullptr && ! downloadTask->isFinished())
        return;

    // The transfer thread takes a weak reference to this editor when it finishes; the
    // shared part of it is made here, on the message thread, so that it already exists.
    const juce::Component::SafePointer<LarkhelmProcessorEditor> weakThis (this);

    // The editor has to hold on to the task, since JUCE cancels a download when its task is
    // destroyed.
    downloadTask = url.downloadToFile (target, juce::URL::DownloadTaskOptions().withListener (this));

    // Without a task finished() will never be called, so the job has to be ended here.
    if (downloadTask == nullptr)
        abandonJob ("Unable to download");
}

// Called on the transfer thread, hence the atomic store. 250,000 of 1,000,000 bytes gives 0.25.
void LarkhelmProcessorEditor::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    downloadProgress.store ((float) bytesDownloaded / (float) totalLength, std::memory_order_relaxed);
}

void LarkhelmProcessorEditor::finished (juce::URL::DownloadTask* task, bool success)
{
    // The target is copied out of the task now, because the task may be gone when the message
    // thread runs this. The weak pointer turns the call into nothing if the editor has closed
    // meanwhile.
    juce::MessageManager::callAsync (
        [weakThis = juce::Component::SafePointer<LarkhelmProcessorEditor> (this), target = task->getTargetLocation(), success]
        {
            if (weakThis != nullptr)
                weakThis->resultDownloadEnded (target, success);
        });
}

void LarkhelmProcessorEditor::resultDownloadEnded (const juce::File& target, bool success)
{
    resultFile = target;
    // Back to zero, so that the next job does not begin with this one's progress.
    downloadProgress.store (0.0f, std::memory_order_relaxed);
    isProcessing = false;

    if (success)
    {
        updateControls();
        repaint();
        return;
    }

    repaint();
    showError ("Download Failed");
}

// Ends a job for which no finished() call will come.
void LarkhelmProcessorEditor::abandonJob (const juce::String& message)
{
    isProcessing = false;
    repaint();
    showError (message);
}
