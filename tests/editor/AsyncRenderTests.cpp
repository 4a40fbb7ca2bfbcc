// The window never waits on the network: its constructor, its paint and its clicks return
// while the local service still withholds an answer. These tests hold or slow the service's
// answers and check the order in which things happen, never how long they take.

#include <gtest/gtest.h>

#include "editor/BusyOverlayText.h"
#include "catalogue/ServiceSession.h"
#include "editor/RenderRig.h"
#include "service/api/RenderJob.h"
#include "support/Alerts.h"
#include "support/CommitHold.h"
#include "support/EditorScreens.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

using namespace larkhelm::test;

namespace
{
using Editor = LarkhelmProcessorEditor;

bool paints (Editor& e)
{
    const auto image = e.createComponentSnapshot (e.getLocalBounds());
    return image.isValid() && image.getWidth() == e.getWidth();
}

/** Commits a typed token through the label's editor, as Return does for a user. */
void commitTypedToken (ScopedEditor& scoped, const juce::String& text)
{
    auto& e = scoped.editor();

    if (! e.isOnDesktop())
        scoped.showOnDesktop();

    e.tokenLabel.showEditor();
    auto* field = e.tokenLabel.getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    ASSERT_TRUE (runUntil ([field] { return field->hasKeyboardFocus (false); }, 2000));
    field->setText (text, true);
    field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    // The text editor hands Return on in a message of its own; the label then commits.
    ASSERT_TRUE (runUntil ([&e] { return ! e.tokenLabel.isBeingEdited(); }, 2000));
}

/** A silent stereo 16-bit WAV of the given length: large uploads, cheaply written. */
juce::File writeLongTake (const juce::String& fileName, double seconds)
{
    const auto file = freshFolder ("long-takes").getChildFile (fileName);
    EXPECT_TRUE (writeSilentWav (file, 44100.0, (juce::int64) (seconds * 44100.0), 2));
    return file;
}

/** Everything below the result folder: files, temporary files and folders alike. */
juce::Array<juce::File> resultFolderContent (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no);
}

/** The window back at rest: no overlay, no shield, "Process Audio" clickable again. */
void expectReady (Editor& e)
{
    EXPECT_FALSE (e.isProcessing());
    EXPECT_EQ (e.renderJob.getStep(), RenderJob::Step::idle);
    EXPECT_FALSE (e.busyShield.isVisible());
    EXPECT_FALSE (e.cancelButton.isVisible());
    EXPECT_TRUE (e.processButton.isEnabled());
    EXPECT_FALSE (e.isTimerRunning());
    EXPECT_EQ (e.inferId(), -1);
}

/** The whole percent the overlay shows while uploading, -1 when it shows none. */
int shownUploadPercent (float progress)
{
    const auto text = larkhelm::uploadOverlayText (progress, 0);

    if (! text.startsWith (" Uploading ") || ! text.endsWith ("% "))
        return -1;

    return text.fromFirstOccurrenceOf (" Uploading ", false, false).upToFirstOccurrenceOf ("%", false, false).getIntValue();
}
} // namespace

//==============================================================================
TEST (StartupTransfer, AStoredTokenOpensTheWindowWhileTheCatalogueIsHeld)
{
    ScopedDevService service;
    service.setFault ("catalogue", "hold");

    // The constructor returns and the window paints while the service withholds the answer.
    ScopedEditor scoped (service.token());
    auto& e = scoped.editor();
    EXPECT_TRUE (paints (e));
    EXPECT_TRUE (e.isCheckingToken());

    const auto held = service.waitForRequest ("catalogue", [] (const juce::var&) { return true; });
    EXPECT_FALSE ((bool) held["answered"]) << "the window opened before the catalogue was answered";

    // The main controls at once, the chooser saying that the artists are on their way.
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_TRUE (e.artistDropdown.loading);
    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_FALSE (e.catalogue.getChildWithName ("models").isValid());

    EXPECT_EQ (service.release ("catalogue"), 1);
    service.clearFaults();
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));

    EXPECT_FALSE (e.artistDropdown.loading);
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_EQ (e.catalogue.getChildWithName ("models").getNumChildren(), 5);
    EXPECT_TRUE ((bool) service.requestsTo ("catalogue")[0]["answered"]);
    EXPECT_TRUE (paints (e));
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);
}

TEST (StartupTransfer, AStoredTokenWithoutItsCatalogueShowsWhyAndOnlyARefusalDropsIt)
{
    struct Case
    {
        const char* name;
        bool serviceRuns;
        const char* status;
    };

    const Case cases[] = {
        { "refused", true, "Token refused by the service" },
        { "unreachable", false, "The service is unavailable, retrying\xe2\x80\xa6" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedDevService service;

        if (c.serviceRuns)
            service.setFault ("catalogue", "hold");
        else
            service.stop();

        ScopedEditor scoped ("stale-token");
        auto& e = scoped.editor();

        // First the main controls, as for any stored token, while the answer is awaited.
        EXPECT_TRUE (paints (e));

        if (c.serviceRuns)
        {
            EXPECT_FALSE ((bool) service.waitForRequest ("catalogue", [] (const juce::var&) { return true; })["answered"]);
            EXPECT_TRUE (e.isCheckingToken());
            EXPECT_TRUE (showsMainControls (e));
            EXPECT_TRUE (e.artistDropdown.loading);
            EXPECT_FALSE (e.tokenStatus.isVisible());
            EXPECT_EQ (service.release ("catalogue"), 1);
        }

        ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
        const auto status = juce::String (juce::CharPointer_UTF8 (c.status));

        if (c.serviceRuns)
        {
            EXPECT_TRUE (showsTokenEntry (e));
            EXPECT_TRUE (e.tokenStatus.isVisible());
            EXPECT_EQ (e.tokenStatus.getText(), status);
            EXPECT_FALSE (e.artistDropdown.loading);
        }
        else
        {
            // An outage is no refusal: the token stays in use and is checked again later.
            EXPECT_TRUE (showsMainControls (e));
            EXPECT_TRUE (e.serviceStatus.isVisible());
            EXPECT_EQ (e.serviceStatus.getText(), status);
            EXPECT_TRUE (e.artistDropdown.loading);
            EXPECT_EQ (e.session.getToken(), "stale-token");
        }

        EXPECT_EQ (storedToken (scoped), "stale-token") << "kept for the next opening";
        EXPECT_TRUE (alertWindows().isEmpty());
    }
}

TEST (StartupTransfer, CommittingATypedTokenReturnsWhileTheServiceHoldsTheAnswer)
{
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();
    ASSERT_TRUE (showsTokenEntry (e));
    service.setFault ("catalogue", "hold");

    commitTypedToken (scoped, service.token());

    // Back from the commit with the request on its way and its answer still withheld.
    EXPECT_TRUE (e.isCheckingToken());
    EXPECT_FALSE ((bool) service.waitForRequest ("catalogue", [] (const juce::var&) { return true; })["answered"]);
    EXPECT_TRUE (paints (e));
    EXPECT_TRUE (showsTokenEntry (e)) << "a typed token shows the main controls only once taken";
    EXPECT_TRUE (storedToken (scoped).isEmpty());

    EXPECT_EQ (service.release ("catalogue"), 1);
    service.clearFaults();
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
    EXPECT_TRUE (showsMainControls (e));
    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_EQ (storedToken (scoped), service.token());
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 1);
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);
}

//==============================================================================
TEST (AsyncRenderJob, AThrottledUploadLeavesTheWindowResponsiveAndCancelClosesTheConnection)
{
    RenderRig rig;
    auto& e = rig.editor();
    auto& job = e.renderJob;
    const auto folder = emptyResultFolder();

    // Larger than what loopback's socket buffers take in at once, so that the share sent
    // can only grow as fast as the service reads.
    rig.choose (writeLongTake ("Long take.wav", 150.0), 0);
    rig.service.setFault ("upload", "throttle", -1, 512 * 1024);

    // A message posted right after the click arrives while the body is still being read.
    bool delivered = false, busyAtDelivery = false;
    juce::Array<juce::var> uploadsAtDelivery;
    e.processButton.triggerClick();
    juce::MessageManager::callAsync ([&] {
        delivered = true;
        busyAtDelivery = e.isProcessing();
        uploadsAtDelivery = rig.service.requestsTo ("upload");
    });
    ASSERT_TRUE (runUntil ([&] { return delivered; }, 10000));
    EXPECT_TRUE (busyAtDelivery) << "the click had started the render";
    ASSERT_LE (uploadsAtDelivery.size(), 1);

    if (! uploadsAtDelivery.isEmpty())
    {
        EXPECT_FALSE ((bool) uploadsAtDelivery[0]["complete"]);
    }

    // The overlay's percentage grows while the service reads.
    ASSERT_TRUE (runUntil ([&] { return shownUploadPercent (job.getProgress()) >= 1; }, 20000));
    const auto firstProgress = job.getProgress();
    const auto firstPercent = shownUploadPercent (firstProgress);
    EXPECT_EQ (larkhelm::uploadOverlayText (firstProgress, 0), " Uploading " + juce::String (firstPercent) + "% ");
    ASSERT_TRUE (runUntil ([&] { return shownUploadPercent (job.getProgress()) > firstPercent; }, 20000));
    EXPECT_LT (job.getProgress(), 1.0f);
    EXPECT_EQ (job.getStep(), RenderJob::Step::uploading);
    EXPECT_TRUE (e.isTimerRunning()) << "the overlay repaints itself";
    EXPECT_FALSE ((bool) rig.service.requestsTo ("upload")[0]["complete"]) << "still reading the body";

    click (e.cancelButton);
    expectReady (e);

    const auto aborted = rig.service.waitForRequest ("upload", [] (const juce::var& r) { return (bool) r["aborted"]; });
    EXPECT_TRUE ((bool) aborted["aborted"]) << "the service saw the connection closed";
    EXPECT_FALSE ((bool) aborted["complete"]);

    EXPECT_TRUE (rig.service.requestsTo ("poll").isEmpty()) << "no job";
    EXPECT_TRUE (rig.service.requestsTo ("result").isEmpty());
    EXPECT_TRUE (resultFolderContent (folder).isEmpty());
    EXPECT_TRUE (takeAlerts().isEmpty());
    expectReady (e);
}

TEST (AsyncRenderJob, CancelWhilePollingStopsThePollsSilently)
{
    RenderRig rig (600.0);
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    rig.choose (writeTake ("Take 1.wav"), 0);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitForJobId());
    ASSERT_TRUE (runUntil ([&] { return rig.pollCount() >= 2; }, 10000));

    // The next poll waits for its answer at the service: cancel while it is out.
    rig.service.setFault ("poll", "hold");
    const auto isHeld = [] (const juce::var& r) { return r["fault"].toString() == "hold"; };
    const auto heldPollArrived = [&] {
        for (const auto& r : rig.service.requestsTo ("poll"))
            if (isHeld (r))
                return true;

        return false;
    };

    // The job sends its next poll from the message thread, so keep the messages coming.
    ASSERT_TRUE (runUntil (heldPollArrived, 10000));
    const auto heldPolls = rig.pollCount();
    EXPECT_EQ (e.renderJob.getStep(), RenderJob::Step::rendering);

    click (e.cancelButton);
    expectReady (e);
    EXPECT_TRUE (e.renderJob.getInferHash().isEmpty());

    // Its late answer changes nothing, and no later poll follows. (The service may still
    // count that answer as sent: a small write to a socket the client has just closed succeeds.)
    rig.service.clearFaults();
    EXPECT_EQ (rig.service.release ("poll"), 1);
    pumpMessages (500);

    EXPECT_EQ (rig.pollCount(), heldPolls);
    EXPECT_TRUE (rig.service.requestsTo ("result").isEmpty());
    EXPECT_TRUE (resultFolderContent (folder).isEmpty());
    EXPECT_TRUE (takeAlerts().isEmpty());
    expectReady (e);
}

TEST (AsyncRenderJob, CancelDuringTheDownloadLeavesNoFileBehind)
{
    RenderRig rig;
    auto& e = rig.editor();
    auto& job = e.renderJob;
    const auto folder = emptyResultFolder();

    rig.choose (writeTake ("Take 1.wav", 3.0), 0);
    rig.service.setFault ("result", "slow", -1, 4096);
    rig.pressProcess();

    ASSERT_TRUE (runUntil ([&] { return job.getStep() == RenderJob::Step::downloading && job.getProgress() > 0.0f; }, 20000));
    EXPECT_TRUE (larkhelm::busyOverlayText (job.getProgress(), 0).startsWith (" Downloading "));
    EXPECT_FALSE (resultFolderContent (folder).isEmpty()) << "the partial download is on disk";

    click (e.cancelButton);
    expectReady (e);

    // The worker removes its temporary file once the transfer has stopped.
    EXPECT_TRUE (runUntil ([&] { return resultFolderContent (folder).isEmpty(); }, 10000))
        << resultFolderContent (folder).getFirst().getFullPathName();
    pumpMessages (300);
    EXPECT_EQ (rig.service.requestsTo ("result").size(), 1) << "no second attempt";

    EXPECT_EQ (e.resultFile, juce::File());
    EXPECT_FALSE (e.fileButton.isVisible());
    EXPECT_TRUE (takeAlerts().isEmpty());
    expectReady (e);
}

TEST (AsyncRenderJob, CancelWhileTheResultIsFlushedBringsTheWindowToRestAtOnce)
{
    RenderRig rig;
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    // The disk takes its time: the result's flush waits at a latch until released.
    ScopedCommitHold hold (larkhelm::commitSteps::Step::flush, folder);
    rig.choose (writeTake ("Take 1.wav", 3.0), 0);
    rig.pressProcess();
    ASSERT_TRUE (runUntil ([&] { return hold.isHeld(); }, 20000));
    EXPECT_TRUE (e.isProcessing());

    click (e.cancelButton);
    expectReady (e);
    EXPECT_TRUE (hold.isHeld()) << "the window came to rest while the flush still waited";

    // The flush ends behind the window; what it wrote goes, nothing takes the result's name.
    hold.release();
    EXPECT_TRUE (runUntil ([&] { return resultFolderContent (folder).isEmpty(); }, 10000))
        << resultFolderContent (folder).getFirst().getFullPathName();
    pumpMessages (300);

    EXPECT_EQ (e.resultFile, juce::File());
    EXPECT_EQ (e.renderJob.getLastEnding(), RenderJob::Ending::cancelled);
    EXPECT_TRUE (takeAlerts().isEmpty());
    expectReady (e);
}

TEST (AsyncRenderJob, AlertsOfAClosedWindowShowOnceWhenItReopens)
{
    struct Case
    {
        const char* endpoint;
        const char* fault;
        juce::String alert;
    };

    const Case cases[] = {
        { "upload", "error", "Error: Upload Failed\nThe service answered 500" },
        { "result", "truncate", "Error: Download Failed" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.alert);
        RenderRig rig;
        emptyResultFolder();
        auto& job = rig.scoped.processor().getRenderJob();

        rig.choose (writeTake ("Take 1.wav"), 0);
        rig.service.setFault (c.endpoint, c.fault, 1);

        // The click's own handler, then the window closes before any answer can be
        // delivered: outcomes reach the job on this same message thread.
        rig.editor().processButton.onClick();
        ASSERT_TRUE (job.isBusy());
        rig.scoped.closeEditor();

        ASSERT_TRUE (runUntil ([&] { return ! job.isBusy(); }, 20000));
        EXPECT_TRUE (takeAlerts().isEmpty()) << "nothing shows without a window";

        auto& reopened = rig.scoped.reopen();
        EXPECT_EQ (takeAlerts(), juce::StringArray (c.alert));
        EXPECT_FALSE (reopened.isProcessing());

        rig.scoped.reopen();
        EXPECT_TRUE (takeAlerts().isEmpty()) << "shown once only";
    }
}

TEST (AsyncRenderJob, AResultIsNamedAfterWhatWasUploadedWhateverTheWindowShows)
{
    enum class During
    {
        upload,
        rendering
    };

    struct Case
    {
        const char* name;
        During when;
        bool reopen;      // the window closes then and a new one opens
        bool otherArtist; // the window chooses another artist then
    };

    const Case cases[] = {
        { "window closed during the upload", During::upload, true, false },
        { "window closed while rendering", During::rendering, true, false },
        { "another artist chosen while rendering", During::rendering, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RenderRig rig (1.0);
        emptyResultFolder();
        auto& job = rig.scoped.processor().getRenderJob();

        rig.choose (writeTake ("Take 1.wav"), 0);
        ASSERT_EQ (rig.editor().artistDropdown.getSelectedArtistName(), "Tenor");
        rig.editor().processButton.onClick();
        ASSERT_TRUE (job.isBusy());

        if (c.when == During::rendering)
        {
            ASSERT_TRUE (runUntil ([&] { return job.getStep() == RenderJob::Step::rendering; }, 20000));
        }

        if (c.reopen)
        {
            rig.scoped.closeEditor();
            auto& reopened = rig.scoped.reopen();
            EXPECT_TRUE (reopened.isProcessing()) << "the new window shows the running job";
            EXPECT_EQ (reopened.audioSelectRegion.getSelectedFile().getFileName(), "Take 1.wav") << "the track keeps its file";
        }

        if (c.otherArtist)
        {
            chooseArtist (rig.editor(), 1);
            ASSERT_NE (rig.editor().artistDropdown.getSelectedArtistName(), "Tenor");
        }

        ASSERT_TRUE (runUntil ([&] { return ! job.isBusy(); }, 30000));
        EXPECT_TRUE (takeAlerts().isEmpty());
        EXPECT_EQ (job.getResultFile().getFileName(), "Take 1 (Tenor).wav");
        EXPECT_TRUE (job.getResultFile().existsAsFile());
        EXPECT_EQ (rig.service.requestsTo ("upload").size(), 1);
    }
}

//==============================================================================
TEST (AsyncRenderJobFailures, AResultAnsweredWithAnErrorPageShowsDownloadFailedAndKeepsTheLastResult)
{
    RenderRig rig;
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    rig.choose (writeTake ("Take 1.wav"), 0);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());
    const auto first = e.resultFile;
    ASSERT_TRUE (first.existsAsFile());
    juce::MemoryBlock firstBytes;
    first.loadFileAsData (firstBytes);

    for (const auto status : { 403, 404, 500 })
    {
        SCOPED_TRACE (status);
        rig.service.setFault ("result", "error", 1, status);
        rig.pressProcess();
        ASSERT_TRUE (rig.waitUntilIdle());

        const auto results = rig.service.requestsTo ("result");
        ASSERT_FALSE (results.isEmpty());
        EXPECT_EQ (results.getLast()["fault"].toString(), "error") << "the page was served";

        EXPECT_EQ (takeAlerts(), juce::StringArray ("Error: Download Failed"));
        EXPECT_EQ (e.resultFile, first) << "the earlier result stays the result";
        EXPECT_TRUE (e.fileButton.isVisible());
        EXPECT_EQ (resultFolderContent (folder), juce::Array<juce::File> (first)) << "nothing under the new result's name";

        juce::MemoryBlock bytes;
        first.loadFileAsData (bytes);
        EXPECT_TRUE (bytes == firstBytes);
        expectReady (e);
    }
}
