/*
 * Records takes through the editor's record button and checks what becomes of them: the chosen
 * file, its waveform, and a message when samples were lost. The test plays the host: it feeds
 * blocks of noise to the processor and moves a play head along with them, so a take's length
 * follows from the blocks fed and not from the clock. Clicks, the writing of a take and the
 * reading of a waveform finish later, so they are waited for while messages run. The last test
 * does the same for a result's waveform and its play position.
 */
#include <gtest/gtest.h>

#include "editor/UiProbe.h"
#include "look/Palette.h"
#include "service/storage/TakeFile.h"
#include "support/Alerts.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

#include <regex>

using namespace larkhelm::test;
using namespace larkhelm::test::ui;

namespace
{
/** A transport that plays, as a host during playback, until it is stopped. */
struct PlayingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (time);
        return info;
    }

    // Atomic, so that the position may be read on another thread than the one that moves it.
    std::atomic<bool> playing { true };
    std::atomic<juce::int64> time { 48000 };
};

/** An editor on a prepared processor, with a play head that plays. */
struct RecordingEditor
{
    RecordingEditor()
    {
        // Blocks of 480 samples at 48 kHz last 10 ms, so feed (100) is one second of input.
        editor.processor().setPlayConfigDetails (2, 2, 48000.0, 480);
        editor.processor().prepareToPlay (48000.0, 480);
        editor.processor().setPlayHead (&playHead);
        editor.editor().setSize (500, 540);
    }

    // The processor holds a plain pointer to the play head, so it is taken away before the members
    // are destroyed.
    ~RecordingEditor() { editor.processor().setPlayHead (nullptr); }

    LarkhelmProcessorEditor::AudioSelectRegion& region() { return editor.editor().audioSelectRegion; }
    RecordButton& recordButton() { return region().takeControls.recordButton; }

    // Passes the blocks on at once, without waiting for real time to go by. The buffer is filled
    // anew for each block, because processBlock may write its output into it. The time moves on
    // only while the transport plays, as a stopped host's would stand still.
    void feed (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.makeCopyOf (gridNoise (2, 480, i));
            editor.processor().processBlock (buffer, midi);

            if (playHead.playing)
                playHead.time += buffer.getNumSamples();
        }
    }

    // Declared before the editor, so it is destroyed after the processor that points to it.
    PlayingHead playHead;
    ScopedEditor editor;
};
} // namespace

TEST (RecordingRegion, RecordButtonRecordsATakeThatBecomesTheChosenFileWithItsWaveform)
{
    RecordingEditor rig;
    auto& button = rig.recordButton();

    EXPECT_EQ (button.getTitle(), "Record");
    // The button's bounds are relative to the take controls; adding the controls' position turns
    // them into the region's coordinates.
    EXPECT_TRUE (rig.region().getLocalBounds().contains (button.getBoundsInParent() + rig.region().takeControls.getPosition()));
    EXPECT_GT (button.getX() + rig.region().takeControls.getX(), rig.region().getWidth() / 2) << "in the right-hand corner";
    EXPECT_LT (button.getY() + rig.region().takeControls.getY(), rig.region().getHeight() / 3) << "in the top corner";
    EXPECT_EQ (button.getWidth(), button.getHeight()) << "round";

    button.triggerClick();
    // triggerClick only posts the click, so the new title appears once messages have run.
    ASSERT_TRUE (runUntil ([&] { return button.getTitle() == "Stop Recording"; }, 2000));

    // A second of input, then the second press.
    rig.feed (100);
    // 100 blocks of 480 samples are 48000, one second at 48 kHz.
    EXPECT_EQ (TakeControls::formatElapsed (rig.editor.processor().getTakeRecorder().getElapsedSeconds()), "0:01");
    button.triggerClick();

    ASSERT_TRUE (runUntil ([&] { return rig.region().getSelectedFile().existsAsFile(); }, 10000)) << "the take became the chosen file";
    EXPECT_EQ (button.getTitle(), "Record");

    const auto take = rig.region().getSelectedFile();
    EXPECT_EQ (take.getParentDirectory(), larkhelm::takeFolder());
    // A date and a time, then optionally a number in brackets, as in "Take 2024-01-31 09-05-00
    // (2).wav".
    EXPECT_TRUE (std::regex_match (take.getFileName().toStdString(), std::regex (R"(Take \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}( \(\d+\))?\.wav)")))
        << take.getFileName();
    // The exact count: no block fed between the two presses is missing, and nothing is added.
    EXPECT_EQ (readAudio (take).getNumSamples(), 100 * 480);

    // Its waveform is read off the message thread and then drawn in the region.
    ASSERT_TRUE (runUntil ([&] { return rig.region().waveform.hasWaveform(); }, 10000));
    const auto image = snapshotOf (rig.region().waveform);
    EXPECT_GT (pixelsDifferingFrom (image, image.getBounds(), juce::Colours::transparentBlack, 0), 200);
    EXPECT_TRUE (alertWindows().isEmpty()) << "a take without losses needs no message";
}

TEST (RecordingRegion, ATakeWithLostSamplesSaysHowMany)
{
    RecordingEditor rig;
    auto& recorder = rig.editor.processor().getTakeRecorder();

    rig.recordButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return recorder.isActive(); }, 2000));
    // With the writer held nothing empties the queue. 300 blocks are 144000 samples and two
    // seconds hold 96000, so about 48000 are lost; the test relies only on there being some.
    recorder.holdWriter (true);
    rig.feed (300); // three seconds into a two-second queue
    const auto lost = recorder.getSamplesLost();
    ASSERT_GT (lost, 0);
    // The writer must run again before the second press, or the take could not be written to its
    // end.
    recorder.holdWriter (false);
    rig.recordButton().triggerClick();

    const auto shown = waitForShownAlert (10000);
    EXPECT_EQ (shown.title, "Recording");
    EXPECT_TRUE (shown.message.contains ("lost " + juce::String (lost) + " samples")) << shown.message;
    EXPECT_TRUE (rig.region().getSelectedFile().existsAsFile()) << "the take is still chosen";
    dismissModalWindows();
}

// The take ends while no editor exists, so the document has to receive the file and the message
// has to wait for the next window. The first reopening shows it, the second must not.
TEST (RecordingRegion, ATakeThatEndsWithNoWindowOpenIsChosenAndItsMessageShownOnce)
{
    RecordingEditor rig;
    auto& recorder = rig.editor.processor().getTakeRecorder();

    rig.recordButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return recorder.isActive(); }, 2000));
    recorder.holdWriter (true);
    rig.feed (300);
    const auto lost = recorder.getSamplesLost();
    ASSERT_GT (lost, 0);
    recorder.holdWriter (false);

    // The window closes; then the host's transport stops, which ends the take.
    rig.editor.closeEditor();
    rig.playHead.playing = false;
    // The stop is noticed through the play head while a block is processed, so one more block is
    // needed after playing turns false.
    rig.feed (1);
    ASSERT_TRUE (runUntil ([&] { return ! recorder.isActive(); }, 10000));
    // Lets messages already posted arrive first; otherwise an alert still on its way would be
    // missed by the check.
    flushMessages();
    EXPECT_TRUE (alertWindows().isEmpty()) << "no window, no message yet";

    const auto& track = rig.editor.processor().getDocument().getContents();
    ASSERT_EQ (track.takes.size(), 1u);
    EXPECT_EQ (track.chosenFile.file, track.takes[0]);

    auto& reopened = rig.editor.reopen();
    EXPECT_EQ (reopened.audioSelectRegion.getSelectedFile(), track.takes[0]) << "the take is the chosen file";
    const auto shown = waitForShownAlert (2000);
    EXPECT_EQ (shown.title, "Recording");
    EXPECT_TRUE (shown.message.contains ("lost " + juce::String (lost) + " samples")) << shown.message;
    dismissModalWindows();

    rig.editor.reopen();
    flushMessages();
    EXPECT_TRUE (alertWindows().isEmpty()) << "shown once only";
}

TEST (RecordingRegion, TheResultRowShowsTheResultsWaveformAndThePlayPosition)
{
    ScopedEditor scoped;
    auto& processor = scoped.processor();
    auto& editor = scoped.editor();
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    const auto result = freshFolder ("result-wave").getChildFile ("Take (Tenor).wav");
    ASSERT_TRUE (writeSine (result, AudioFileKind::wav, 48000.0, 2.0, 220.0));
    // Set directly, without a render; updateControls then brings the result row up to date.
    editor.resultFile = result;
    editor.updateControls();

    ASSERT_TRUE (editor.resultWaveform.isVisible());
    ASSERT_TRUE (runUntil ([&] { return editor.resultWaveform.hasWaveform(); }, 10000));

    const auto still = snapshotOf (editor.resultWaveform);
    EXPECT_GT (pixelsNear (still, still.getBounds(), palette::trackViolet.withAlpha (1.0f), 120), 100) << "the waveform is drawn";
    EXPECT_EQ (pixelsNear (still, still.getBounds(), palette::accentMagenta, 40), 0) << "no play position while it does not play";

    // Played for a second: the position line stands about half-way along.
    editor.playButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return processor.getPreviewFile() == result; }, 2000));
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // 94 blocks of 512 samples are 48128, just over one second of the two-second file, so the line
    // belongs near the middle.
    for (int i = 0; i < 94; ++i)
        processor.processBlock (buffer, midi);

    ASSERT_TRUE (runUntil ([&] {
        const auto image = snapshotOf (editor.resultWaveform);
        const auto half = image.getWidth() / 2;
        // Counts magenta in a strip 8 pixels wide around the middle. More pixels than the image is
        // high means a line over the full height, wider than one pixel.
        return pixelsNear (image, { half - 4, 0, 8, image.getHeight() }, palette::accentMagenta, 40) > image.getHeight();
    },
                           3000))
        << "the play position moved to the middle";

    const auto moved = snapshotOf (editor.resultWaveform);
    EXPECT_EQ (pixelsNear (moved, { 0, 0, 8, moved.getHeight() }, palette::accentMagenta, 40), 0) << "not at the start any more";
    // A second press stops the preview, so it does not play on past the test.
    editor.playButton.triggerClick();
}
