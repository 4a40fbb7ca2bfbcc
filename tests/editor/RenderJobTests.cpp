/*
 * Runs render jobs from the editor against a local service and checks the requests it received,
 * the result folder and what the editor shows. Each test builds a RenderRig, and a typical one
 * then chooses a take and an artist, presses Process and pumps messages until the job is idle. The
 * job moves through upload, polling and download on that message loop, so results are read only
 * after a wait. Service faults are set before the request they should hit. The result folder is
 * shared on disk between tests, so those that check its contents empty it first. Alerts are
 * collected with takeAlerts, which also clears them for the next check.
 */
#include <gtest/gtest.h>

#include <map>

#include "editor/RenderRig.h"
#include "catalogue/ServiceSession.h"
#include "look/Palette.h"
#include "look/Snapshot.h"
#include "service/api/ArtistRecords.h"
#include "service/api/RenderJob.h"
#include "service/track/TrackState.h"
#include "service/storage/ResultFile.h"
#include "support/Alerts.h"
#include "support/Pixels.h"
#include "support/RenderBlocks.h"
#include "support/SandboxHome.h"
#include "support/ServedFiles.h"
#include "support/TestAudio.h"

using namespace larkhelm::test;

namespace
{
/** The largest difference between the processor's output and the file's samples, at the
    best of a few sample offsets (the resampler may hold back a sample or two).
*/
float bestMatch (const juce::AudioBuffer<float>& played, const juce::AudioBuffer<float>& file, int length)
{
    // Starts at the largest float so that the first offset tried replaces it.
    auto best = std::numeric_limits<float>::max();

    for (int offset = 0; offset < 8; ++offset)
    {
        // Starts afresh for each offset: one offset must fit all the samples by itself, so a
        // single bad sample rules it out.
        auto worst = 0.0f;

        // Reads played up to index length + 7, so the caller must render at least that many
        // samples. A played channel the file lacks is compared with the file's last one: with a
        // mono file, output channels 0 and 1 are both held against channel 0.
        for (int c = 0; c < played.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                worst = juce::jmax (worst, std::abs (played.getSample (c, i + offset)
                                                     - file.getSample (juce::jmin (c, file.getNumChannels() - 1), i)));

        best = juce::jmin (best, worst);
    }

    return best;
}

// Finds a part of a multipart upload by its form name. Without a parts array or a match it returns
// a void var, whose properties read as empty strings, so the caller's comparison fails instead of
// crashing.
juce::var partNamed (const juce::var& request, const juce::String& name)
{
    if (auto* parts = request["parts"].getArray())
        for (const auto& part : *parts)
            if (part["name"].toString() == name)
                return part;

    return {};
}
} // namespace

// Follows one job from the press to playback, then renders the same take again. The second half
// relies on the first: it needs the first file still in the folder and its bytes still in memory.
TEST (RenderJob, AWholeRenderDeliversTheConvertedFileAndPlaysIt)
{
    // A job long enough to be polled while running even in a slow (sanitizer) build.
    RenderRig rig (1.0);
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    rig.choose (writeTake ("Take 1.mp3", 1.0), 0);
    writeComponentPng (e, "editor-main-controls");

    rig.pressProcess();
    EXPECT_TRUE (e.isProcessing()) << "the overlay shows at once";
    // The busy state is checked before this wait because it has to start with the press, while the
    // id comes only with the answer to the upload.
    ASSERT_TRUE (rig.waitForJobId());
    EXPECT_TRUE (e.isTimerRunning());
    EXPECT_EQ (e.getTimerInterval(), 100);

    // What went over the wire for the upload.
    const auto uploads = rig.service.requestsTo ("upload");
    ASSERT_EQ (uploads.size(), 1);
    const auto& upload = uploads[0];
    EXPECT_EQ (upload["headers"]["authorization"].toString(), "Bearer " + rig.service.token());
    EXPECT_EQ (upload["fields"]["modelIdGPU"].toString(), "gpu-tenor-3");
    EXPECT_EQ (upload["fields"]["auto_transpose"].toString(), "false");
    EXPECT_EQ (upload["fields"]["transpose"].toString(), "0");
    EXPECT_EQ (upload["fields"]["modelVersion"].toString(), "3.0");
    EXPECT_EQ (upload["fields"]["artistName"].toString(), "Tenor");
    // The take travels as a form part of its own under the name "upload", apart from the plain
    // fields checked above. It keeps the take's file name.
    const auto filePart = partNamed (upload, "upload");
    EXPECT_EQ (filePart["filename"].toString(), "Take 1.mp3");
    EXPECT_EQ (filePart["contentType"].toString(), "audio/wav");

    // The overlay covers everything while the job runs.
    e.repaint();
    const auto busy = snapshotOf (e);
    writePng (busy, "editor-busy-overlay");
    // The background, three quarters black (the wordmark starts lower down).
    const juce::Colour dimmedBackground (0xFF0A000E);
    // No pixel of the top strip may stray from the dimmed colour by more than the small tolerance.
    // The next check is the reverse: with a wider tolerance, more than 20 pixels must differ,
    // which shows that something is drawn there.
    EXPECT_EQ (pixelsDifferingFrom (busy, { 0, 0, 400, 20 }, dimmedBackground, 2), 0) << "dimmed to near black";
    EXPECT_GT (pixelsDifferingFrom (busy, { 150, 255, 200, 30 }, dimmedBackground, 12), 20)
        << "the overlay's text in the middle";

    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (takeAlerts().isEmpty());
    // With a job of one second and a timer of 100 ms there is time for about ten polls. Asking for
    // only two leaves room for a slow machine.
    EXPECT_GE (rig.pollCount(), 2) << "polled until the job was done";
    EXPECT_FALSE (e.isTimerRunning());
    // From here the job must be back in its resting state: no id, no hash and no progress, or the
    // next press would start from leftovers.
    EXPECT_EQ (e.inferId(), -1);
    EXPECT_TRUE (e.renderJob.getInferHash().isEmpty());
    EXPECT_EQ (e.renderJob.getProgress(), 0.0f);

    const auto expected = folder.getChildFile ("Take 1 (Tenor).wav");
    EXPECT_EQ (e.resultFile, expected);
    ASSERT_TRUE (expected.existsAsFile());

    EXPECT_TRUE (sameBytes (expected, servedResult (rig.service, "Take 1.wav")))
        << "the downloaded file is the converted file, byte for byte";
    // Kept until the end of the test, to show that the second render left this file's bytes alone.
    juce::MemoryBlock got;
    expected.loadFileAsData (got);

    const auto results = rig.service.requestsTo ("result");
    ASSERT_EQ (results.size(), 1);
    EXPECT_FALSE (results[0]["headers"].hasProperty ("authorization")) << "the token stays with the service's API";

    // The result row.
    EXPECT_TRUE (e.fileButton.isVisible());
    EXPECT_TRUE (e.playButton.isVisible());
    const auto row = snapshotOf (e);
    writePng (row, "editor-result-row");
    // Counts pixels that differ clearly from the row's background colour, so the check holds for
    // any legible text and doesn't depend on exact glyph shapes.
    EXPECT_GT (pixelsDifferingFrom (row, { 166, 495, 166, 40 }, juce::Colour (0xFF3A2148), 30), 50) << "the file name";

    // Play: the file comes out of the processor's output in place of the host's audio.
    double fileRate = 0.0;
    const auto fileAudio = readAudio (expected, &fileRate);
    // The comparison below reads 8192 samples of the file, and a shorter one would be read past
    // its end.
    ASSERT_GT (fileAudio.getNumSamples(), 8192);
    auto& processor = rig.scoped.processor();
    // The processor runs at the file's own rate, so the output can be compared with the file
    // sample by sample.
    processor.setPlayConfigDetails (2, 2, fileRate, 512);
    processor.prepareToPlay (fileRate, 512);

    click (e.playButton);
    const auto shownKey = processor.getDocument().latestShownRender()->key;
    EXPECT_EQ (processor.getPlayingRenderKey(), shownKey) << "the result plays as the renders list plays it";
    // Eight samples more than are compared, because bestMatch shifts by up to 7: its last read is
    // at 8191 + 7 = 8198, within the 8200 rendered.
    const auto played = renderBlocks (processor, 8192 + 8, 512);
    EXPECT_LT (bestMatch (played, fileAudio, 8192), 1.0e-3f);
    // A match alone would also pass if both the file and the output were silent, so the output
    // must have a real level too.
    EXPECT_GT (played.getMagnitude (0, 8192), 0.05f);

    click (e.playButton);
    EXPECT_EQ (processor.getPlayingRenderKey(), juce::String()) << "a second press stops it";

    // The same render again lands beside the first instead of overwriting it.
    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (takeAlerts().isEmpty());
    EXPECT_EQ (e.resultFile.getParentDirectory(), folder);
    EXPECT_NE (e.resultFile, expected);
    EXPECT_TRUE (e.resultFile.getFileName().startsWith ("Take 1 (Tenor)"));
    EXPECT_TRUE (e.resultFile.existsAsFile());
    juce::MemoryBlock firstAgain;
    expected.loadFileAsData (firstAgain);
    EXPECT_TRUE (firstAgain == got);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2);

    processor.releaseResources();
}

// The artist's name goes into the file name only when the result is saved, long after the upload.
// It must therefore come from the job's own record and not from the chooser at that moment.
TEST (RenderJob, TheResultIsNamedAfterTheArtistUploadedNotTheOneChosenSince)
{
    RenderRig rig (1.0);
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    rig.choose (writeTake ("Take 1.wav"), 0);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitForJobId());

    // Chosen while the job runs (the overlay covers the chooser for the user).
    e.artistDropdown.handlePopupResult (3);
    // Without this check the test could pass with the choice unchanged, and would then prove
    // nothing.
    ASSERT_EQ (e.artistDropdown.getSelectedArtistName(), "Alto");

    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_EQ (rig.service.requestsTo ("upload")[0]["fields"]["artistName"].toString(), "Tenor");
    EXPECT_EQ (e.resultFile, folder.getChildFile ("Take 1 (Tenor).wav"));
    EXPECT_TRUE (e.resultFile.existsAsFile());
}

TEST (RenderJob, ArtistNamesWithSeparatorsStillNameAFileInTheResultFolder)
{
    RenderRig rig;
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    // In the raw string the doubled backslash is a JSON escape, so the served name holds a single
    // one, as does the escaped literal compared below.
    rig.service.setCatalogue (R"({"models":[{"artistName":"St. Ju/de\\Ro:se","modelIdGPU":"gpu-x","version":"1"}]})");
    // Setting the same token again starts a new token check, and the new catalogue is in place
    // once that has ended.
    e.setToken (e.session.getToken());
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
    ASSERT_EQ (e.catalogue.getChildWithName ("models").getChild (0)["artistName"].toString(), "St. Ju/de\\Ro:se");
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);

    rig.choose (writeTake ("a.b.mp3"), 0);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (takeAlerts().isEmpty());

    // Only the last extension goes, so "a.b.mp3" gives "a.b". From the artist's name the slash,
    // the backslash and the colon are dropped, while the dot and the space stay: "St. Ju/de\Ro:se"
    // becomes "St. JudeRose".
    EXPECT_EQ (e.resultFile, folder.getChildFile ("a.b (St. JudeRose).wav"));
    // The search is recursive and counts folders too. Had the slash been taken as a path
    // separator, a subfolder would be counted beside the file.
    EXPECT_TRUE (e.resultFile.existsAsFile());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1)
        << "nothing was written below the result folder";
}

// The name can't tell these two records apart, so the upload has to take its model id and version
// from the chosen record itself. Looking the record up by name would find the first one.
TEST (RenderJob, TwoRecordsNamedAlikeUploadTheChosenOnesModel)
{
    RenderRig rig;
    auto& e = rig.editor();
    emptyResultFolder();

    rig.service.setCatalogue (R"({"models":[{"artistName":"Tenor","modelIdGPU":"gpu-first","version":"1"},)"
                              R"({"artistName":"Tenor","modelIdGPU":"gpu-second","version":"2"}]})");
    e.setToken (e.session.getToken());
    ASSERT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
    runUntil ([&] { return ! e.session.getDownloader().isThreadRunning(); }, 10000);

    rig.choose (writeTake ("Take 1.wav"), 1);
    rig.pressProcess();
    // Waits for the record to be marked complete, and not just present, before its fields are
    // read.
    ASSERT_TRUE (runUntil ([&] {
        const auto uploads = rig.service.requestsTo ("upload");
        return uploads.size() == 1 && (bool) uploads[0]["complete"];
    },
                           10000));
    const auto uploads = rig.service.requestsTo ("upload");
    EXPECT_EQ (uploads[0]["fields"]["modelIdGPU"].toString(), "gpu-second");
    EXPECT_EQ (uploads[0]["fields"]["modelVersion"].toString(), "2");

    // triggerClick only posts the click, which is delivered while waitUntilIdle pumps messages. A
    // cancelled job has to end without an alert.
    e.cancelButton.triggerClick();
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (takeAlerts().isEmpty());
}

TEST (RenderJob, TheChosenArtistIsKeptByItsIdThroughACatalogueThatMovesOrDropsIt)
{
    RenderRig rig;
    auto& e = rig.editor();
    emptyResultFolder();

    // Swaps the catalogue and fetches it with the token unchanged, as a refresh would. The
    // messages are flushed so that the chooser has taken in the new list before the caller looks
    // at it.
    const auto serve = [&] (const char* models) {
        rig.service.setCatalogue (juce::String (R"({"models":[)") + models + "]}");
        e.session.fetchCatalogue();
        EXPECT_TRUE (runUntil ([&] { return ! e.isCheckingToken(); }, 10000));
        flushMessages();
    };

    const auto* a = R"({"artistName":"Alma","modelIdGPU":"gpu-alma","version":"1"})";
    const auto* b = R"({"artistName":"Bruno","modelIdGPU":"gpu-bruno","version":"1"})";
    const auto* c = R"({"artistName":"Cleo","modelIdGPU":"gpu-cleo","version":"1"})";

    // The pointer belongs to a temporary string that lives until the end of this statement. That
    // is long enough, as serve copies the text into a string of its own before it returns.
    serve ((juce::String (a) + "," + b + "," + c).toRawUTF8());
    rig.choose (writeTake ("Take 1.wav"), 0);
    ASSERT_EQ (e.artistDropdown.getSelectedArtistName(), "Alma");

    // A background refresh puts Alma last: the choice goes with her.
    serve ((juce::String (c) + "," + b + "," + a).toRawUTF8());
    // Alma moved from index 0 to index 2. A choice kept by index would now point at Cleo.
    EXPECT_EQ (e.artistDropdown.getSelectedIndex(), 2);
    EXPECT_EQ (e.artistDropdown.getSelectedArtistName(), "Alma");
    ASSERT_TRUE (e.processButton.isEnabled());

    rig.pressProcess();
    ASSERT_TRUE (runUntil ([&] {
        const auto uploads = rig.service.requestsTo ("upload");
        return uploads.size() == 1 && (bool) uploads[0]["complete"];
    },
                           10000));
    EXPECT_EQ (rig.service.requestsTo ("upload")[0]["fields"]["modelIdGPU"].toString(), "gpu-alma");
    EXPECT_EQ (rig.service.requestsTo ("upload")[0]["fields"]["artistName"].toString(), "Alma");
    e.cancelButton.triggerClick();
    ASSERT_TRUE (rig.waitUntilIdle());

    // One without her: the chooser says so, and nothing can be processed until another is chosen.
    serve ((juce::String (b) + "," + c).toRawUTF8());
    EXPECT_TRUE (e.artistDropdown.isChosenArtistMissing());
    EXPECT_TRUE (e.artistDropdown.getSelectedArtistName().isEmpty());
    EXPECT_FALSE (e.processButton.isEnabled());

    // The list is now Bruno, Cleo, so index 1 is Cleo. An explicit choice is what ends the missing
    // state.
    chooseArtist (e, 1);
    EXPECT_EQ (e.artistDropdown.getSelectedArtistName(), "Cleo");
    EXPECT_TRUE (e.processButton.isEnabled());
    EXPECT_TRUE (takeAlerts().isEmpty());
}

// Restores two saved projects in turn into the same open editor: one whose finished result has
// gone from disk, and one saved in the middle of an upload.
TEST (RenderJob, ARestoredProjectShowsAMissingResultAndRendersAnInterruptedOneAgain)
{
    RenderRig rig;
    auto& e = rig.editor();
    auto& processor = rig.scoped.processor();
    const auto folder = emptyResultFolder();
    const auto take = writeTake ("Take 1.wav");
    const auto tenor = e.catalogue.getChildWithName ("models").getChild (0);
    ASSERT_EQ (tenor["artistName"].toString(), "Tenor");

    // Builds a track with a single render in the given state, writes it out and hands it to the
    // processor as a host would on loading a project. It replaces what the previous call restored.
    const auto restore = [&] (larkhelm::RenderState state, const juce::File& result) {
        larkhelm::TrackContents track;
        track.chosenFile = larkhelm::ChosenFile::of (take);
        track.artistId = larkhelm::artistIdOf (tenor);
        track.artistName = "Tenor";

        larkhelm::RenderRecord render;
        render.input = take;
        render.artistId = track.artistId;
        render.artistName = "Tenor";
        render.state = state;
        render.result = result;
        track.renders.push_back (render);

        const auto block = larkhelm::writeTrackState (track);
        processor.setStateInformation (block.getData(), (int) block.getSize());
        flushMessages();
    };

    // A result that was moved away: the row names it, and Play says where it was.
    const auto gone = folder.getChildFile ("Take 1 (Tenor).wav");
    restore (larkhelm::RenderState::done, gone);
    EXPECT_TRUE (e.playButton.isVisible());
    EXPECT_FALSE (e.fileButton.isVisible()) << "nothing to drag";
    EXPECT_FALSE (e.renderAgainButton.isVisible());
    e.playButton.triggerClick();
    // The click is delivered asynchronously, so the alert has to be waited for.
    const auto missing = waitForShownAlert();
    EXPECT_EQ (missing.title, "Error");
    EXPECT_EQ (missing.message, "The result file is missing: " + gone.getFullPathName());
    // The failed Play must not leave the missing file set as the preview.
    EXPECT_EQ (processor.getPreviewFile(), juce::File());
    dismissAlerts();

    // An upload cut off when the project closed: "Interrupted", and a way to render it again.
    restore (larkhelm::RenderState::uploading, {});
    // No job survives the closing of a project, so a render saved as uploading is read back as
    // interrupted. Restoring must not start an upload by itself, as the request count below
    // confirms.
    ASSERT_EQ (processor.getDocument().getContents().renders[0].state, larkhelm::RenderState::interrupted);
    EXPECT_TRUE (e.renderAgainButton.isVisible());
    EXPECT_FALSE (e.playButton.isVisible());
    EXPECT_TRUE (rig.service.requestsTo ("upload").isEmpty());

    e.renderAgainButton.triggerClick();
    // The editor is still idle until the posted click arrives. Without this wait, waitUntilIdle
    // would return at once and the checks below would see the old state.
    ASSERT_TRUE (runUntil ([&] { return e.isProcessing(); }, 2000)) << "the click arrives and the render starts";
    ASSERT_TRUE (rig.waitUntilIdle (30000));
    flushMessages(); // the job's last change message reaches the track
    EXPECT_TRUE (takeAlerts().isEmpty());
    EXPECT_EQ (rig.service.requestsTo ("upload").size(), 1);

    const auto& renders = processor.getDocument().getContents().renders;
    ASSERT_EQ (renders.size(), 1u) << "rendered again in its place";
    EXPECT_EQ (renders[0].state, larkhelm::RenderState::done);
    EXPECT_TRUE (renders[0].result.existsAsFile());
    EXPECT_EQ (e.resultFile, renders[0].result);
    EXPECT_FALSE (e.renderAgainButton.isVisible());
    EXPECT_TRUE (e.fileButton.isVisible());
}

// The state handed back last knows nothing of the running render. The job must still end with
// exactly one record, marked done, and must not be started or fetched a second time.
TEST (RenderJob, AStateHandedBackMidRenderKeepsTheRenderThatRuns)
{
    RenderRig rig (1.0);
    auto& processor = rig.scoped.processor();
    emptyResultFolder();

    rig.choose (writeTake ("Take 1.wav"), 0);
    // Holds the chosen take and artist but no render, since Process has not been pressed yet.
    juce::MemoryBlock before; // taken before the render started
    processor.getStateInformation (before);

    rig.pressProcess();
    // The states must be swapped while the service is at work: earlier there is no job to follow,
    // later the render would simply be finished.
    ASSERT_TRUE (runUntil ([&] { return processor.getRenderJob().getStep() == RenderJob::Step::rendering; }, 20000));
    flushMessages();

    // A host's undo while the job renders: the state of a moment ago, then the older one.
    juce::MemoryBlock now;
    processor.getStateInformation (now);
    // This state holds the render in progress, which looks just like one saved in a closed
    // project. It must be recognised as the job already running and not followed again.
    processor.setStateInformation (now.getData(), (int) now.getSize());
    processor.setStateInformation (before.getData(), (int) before.getSize());

    ASSERT_TRUE (rig.waitUntilIdle (30000));
    flushMessages();
    EXPECT_TRUE (takeAlerts().isEmpty());

    const auto& renders = processor.getDocument().getContents().renders;
    ASSERT_EQ (renders.size(), 1u);
    EXPECT_EQ (renders[0].state, larkhelm::RenderState::done);
    EXPECT_TRUE (renders[0].result.existsAsFile());
    EXPECT_EQ (rig.service.requestsTo ("upload").size(), 1);
    EXPECT_EQ (rig.service.requestsTo ("result").size(), 1) << "followed once, not again as a saved render";
}

// The job lasts 1.5 seconds, so the second press falls well within it.
TEST (RenderJob, WhileBusyTheControlsTakeNoClicks)
{
    RenderRig rig (1.5);
    auto& e = rig.editor();
    emptyResultFolder();

    rig.choose (writeTake ("Take 1.wav"), 0);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitForJobId());
    const auto firstId = e.inferId();

    // The shield over the window takes the click that would have started a second job.
    EXPECT_TRUE (e.busyShield.isVisible());
    // The shield has to cover the button and lie in front of it. A higher child index is nearer
    // the front, so the order is Process button, shield, Cancel button, and Cancel alone of these
    // can still be clicked.
    EXPECT_TRUE (e.busyShield.getBounds().contains (e.processButton.getBounds()));
    EXPECT_GT (e.getIndexOfChildComponent (&e.busyShield), e.getIndexOfChildComponent (&e.processButton)) << "in front";
    EXPECT_GT (e.getIndexOfChildComponent (&e.cancelButton), e.getIndexOfChildComponent (&e.busyShield));
    EXPECT_FALSE (e.processButton.isEnabled());
    rig.pressProcess();
    EXPECT_EQ (e.inferId(), firstId);

    ASSERT_TRUE (rig.waitUntilIdle());
    // One upload and one result over the whole job show that the second press was neither acted on
    // nor queued for later.
    EXPECT_EQ (rig.service.requestsTo ("upload").size(), 1);
    EXPECT_EQ (rig.service.requestsTo ("result").size(), 1);
    EXPECT_FALSE (e.busyShield.isVisible());
    EXPECT_TRUE (e.processButton.isEnabled());
}

//==============================================================================
TEST (RenderJobFailures, AnUnreachableServiceClearsTheBusyStateAndSaysSo)
{
    RenderRig rig;
    auto& e = rig.editor();
    rig.choose (writeTake ("Take 1.wav"), 0);
    // Stopped only now, because the rig needs the service to accept the token and load the
    // catalogue, and Process is enabled only with an artist chosen.
    rig.service.stop();

    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_EQ (e.inferId(), -1);
    EXPECT_FALSE (e.isTimerRunning());
    EXPECT_EQ (takeAlerts(), juce::StringArray ("Error: Upload Failed\nCannot reach the service"));
}

// The parameter is the name of the fault the service applies to the upload.
class UploadAnswer : public ::testing::TestWithParam<const char*>
{
};

TEST_P (UploadAnswer, WithoutAnIdShowsUploadFailed)
{
    RenderRig rig;
    auto& e = rig.editor();
    rig.choose (writeTake ("Take 1.wav"), 0);

    rig.service.setFault ("upload", GetParam(), 1);
    rig.pressProcess();

    // The alert belongs to the window system and is read before dismissAlerts closes it, so the
    // pointer is not used after that.
    auto* alert = waitForAlertWindow();
    ASSERT_NE (alert, nullptr);
    // Looked up with at(), which throws for a name not listed: a fault added to the suite below
    // needs its reason here as well.
    const std::map<juce::String, juce::String> reasons {
        { "missing", "The service started no job" },
        { "nonjson", "The service started no job" },
        { "error", "The service answered 500" },
        { "truncate", "The connection was lost" },
    };
    EXPECT_EQ (readAlert (*alert).title, "Error");
    EXPECT_EQ (readAlert (*alert).message, "Upload Failed\n" + reasons.at (GetParam()));
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alertWindows().size(), 1);
    dismissAlerts();

    EXPECT_FALSE (e.isProcessing());
    EXPECT_EQ (e.inferId(), -1);
    // Polling needs the id from the upload's answer, so without one no poll may be sent.
    EXPECT_TRUE (rig.service.requestsTo ("poll").isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Faults, UploadAnswer, ::testing::Values ("missing", "nonjson", "error", "truncate"));

TEST (RenderJobFailures, PollsThatNeverNameTheFileKeepPollingSilently)
{
    RenderRig rig;
    auto& e = rig.editor();
    rig.choose (writeTake ("Take 1.wav"), 0);

    rig.service.setFault ("poll", "missing");
    rig.pressProcess();
    // The default job takes 0.3 seconds, about three polls at 100 ms. Six polls therefore go on
    // past the moment when the job could have finished.
    ASSERT_TRUE (runUntil ([&] { return rig.pollCount() >= 6; }, 5000));

    // Connections that fail outright are no reason to stop either.
    rig.service.setFault ("poll", "drop");
    // Counted after the fault is changed, so the four further polls arrive under the new fault.
    const auto polls = rig.pollCount();
    ASSERT_TRUE (runUntil ([&] { return rig.pollCount() >= polls + 4; }, 5000));

    EXPECT_TRUE (e.isProcessing());
    EXPECT_TRUE (e.isTimerRunning());
    EXPECT_EQ (e.getTimerInterval(), 100);
    EXPECT_TRUE (rig.service.requestsTo ("result").isEmpty());
    EXPECT_TRUE (takeAlerts().isEmpty());

    // Once the service answers properly again, the job completes.
    rig.service.clearFaults();
    ASSERT_TRUE (rig.waitUntilIdle());
    EXPECT_TRUE (e.resultFile.existsAsFile());
}

TEST (RenderJobFailures, APlainFileWhereTheResultFolderShouldBeGivesUnableToDownload)
{
    RenderRig rig;
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();
    // emptyResultFolder removes the folder itself, which leaves its path free for a plain file.
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    rig.choose (writeTake ("Take 1.wav"), 0);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());

    EXPECT_EQ (takeAlerts(), juce::StringArray ("Error: Unable to download"));
    EXPECT_FALSE (e.isTimerRunning());
    EXPECT_EQ (e.inferId(), -1);
    // The file in the way belongs to the user as far as the job can tell: it must be neither
    // replaced nor deleted to make room.
    EXPECT_EQ (folder.loadFileAsString(), "in the way");
    EXPECT_EQ (e.resultFile, juce::File());
    EXPECT_FALSE (e.fileButton.isVisible());
    folder.deleteFile();
}

TEST (RenderJobFailures, ATransferThatBreaksShowsDownloadFailedAndKeepsNothing)
{
    RenderRig rig;
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    // A first result, still playable after the second one fails.
    rig.choose (writeTake ("Take 1.wav", 2.0), 0);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());
    // Remembered as the only file that may be left once the second transfer has been cut.
    const auto first = e.resultFile;
    ASSERT_TRUE (first.existsAsFile());

    // Set after the first job has ended, so only the second download is cut short.
    rig.service.setFault ("result", "truncate", 1);
    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());

    EXPECT_EQ (takeAlerts(), juce::StringArray ("Error: Download Failed"));
    EXPECT_EQ (e.resultFile, first) << "the earlier result stays the result";
    // The pattern matches every name, so a partial download left under a temporary name would
    // raise the count to 2.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "nothing of the cut transfer stays, under the result's name or a temporary one";
    EXPECT_EQ (e.renderJob.getProgress(), 0.0f);
}

TEST (RenderJob, ClosingTheWindowMidRenderLetsTheJobGoOnAndTheReopenedWindowShowsIt)
{
    RenderRig rig;
    const auto folder = emptyResultFolder();

    rig.choose (writeTake ("Take 1.wav", 3.0), 0);
    // Slows the download so that the window can be closed and reopened while it is still running.
    rig.service.setFault ("result", "slow", -1, 4096);
    rig.pressProcess();

    // The job is taken from the processor, which owns it, and not from the editor: this reference
    // must stay valid after the window is closed.
    auto& job = rig.scoped.processor().getRenderJob();
    ASSERT_TRUE (runUntil ([&] { return job.getStep() == RenderJob::Step::downloading && job.getProgress() > 0.0f; }, 10000));

    // Progress shows in the overlay, rounded down to a whole percent.
    EXPECT_LT (job.getProgress(), 1.0f);

    rig.scoped.closeEditor();
    ASSERT_TRUE (runUntil ([&] { return job.getProgress() > 0.2f; }, 10000)) << "the download goes on without its window";

    auto& reopened = rig.scoped.reopen();
    EXPECT_TRUE (reopened.isProcessing()) << "the reopened window shows the running job";
    EXPECT_TRUE (reopened.busyShield.isVisible());
    EXPECT_TRUE (reopened.cancelButton.isVisible());

    rig.service.clearFaults();
    // Waits on the reopened editor, which has to learn of the end of a job that it did not start
    // itself.
    ASSERT_TRUE (runUntil ([&] { return ! reopened.isProcessing(); }, 60000));
    EXPECT_TRUE (takeAlerts().isEmpty());

    const auto expected = folder.getChildFile ("Take 1 (Tenor).wav");
    EXPECT_EQ (reopened.resultFile, expected);
    EXPECT_TRUE (reopened.fileButton.isVisible()) << "the result row";

    EXPECT_TRUE (sameBytes (expected, servedResult (rig.service, "Take 1.wav"))) << "byte for byte the service's result";
}

// Calls the download step directly, with no upload or poll before it, to give it addresses the
// local service would not send.
TEST (RenderJobFailures, AResultAddressThatCannotBeFetchedEndsTheJob)
{
    RenderRig rig;
    auto& e = rig.editor();

    // An empty "audio_file_path" rebuilds to an empty address; a file address is not one
    // the service may hand back. Either way the overlay must not stay up forever.
    for (const auto* address : { "", "file:///etc/hostname" })
    {
        e.renderJob.startResultDownload (juce::URL (address));

        EXPECT_FALSE (e.isProcessing()) << address;
        EXPECT_TRUE (rig.service.requestsTo ("result").isEmpty()) << address;
        // Collecting the alert also dismisses it, so the second address is judged by its own alert
        // alone.
        EXPECT_EQ (takeAlerts(), juce::StringArray ("Error: Unable to download")) << address;
    }
}

TEST (RenderJob, AResultThatCannotHoldTheTakesTimeIsShownAndSaysSoWithoutAnError)
{
    RenderRig rig;
    auto& e = rig.editor();
    const auto folder = emptyResultFolder();

    // A take placed on the host's timeline, and a result the service sends that is no WAV file.
    const auto take = freshFolder ("timed-take").getChildFile ("Take 1.wav");
    {
        auto stream = take.createOutputStream();
        // The time reference is counted in samples: 96000 at 48000 Hz places the take 2 seconds
        // into the timeline. The 24000 samples written below make it half a second long.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), 48000.0, 1, 24, juce::WavAudioFormat::createBWAVMetadata ("", "", "", {}, 96000, {}), 0));
        ASSERT_NE (writer, nullptr);
        // On success the writer owns the stream, so the pointer gives it up. This comes after the
        // check because a failed call leaves the stream with its caller.
        stream.release();
        juce::AudioBuffer<float> tone (1, 24000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    rig.choose (take, 0);
    rig.service.setAnswer ("result", 200, "{\"odd\":true}");
    rig.pressProcess();
    ASSERT_TRUE (rig.waitUntilIdle());

    // The title is "Result" and not "Error": the job succeeded, and only the take's place on the
    // timeline could not be carried over.
    EXPECT_EQ (takeAlerts(), juce::StringArray ("Result: The result carries no time reference: it is not a WAV file"));
    const auto expected = folder.getChildFile ("Take 1 (Tenor).wav");
    EXPECT_EQ (e.resultFile, expected) << "the result is the result";
    ASSERT_TRUE (expected.existsAsFile());
    EXPECT_EQ (expected.loadFileAsString(), "{\"odd\":true}") << "as the service sent it";
    EXPECT_TRUE (e.fileButton.isVisible()) << "the result row";
}
