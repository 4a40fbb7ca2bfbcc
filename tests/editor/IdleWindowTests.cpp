// A window where nothing happens runs no timer of ours and asks for no painting: what
// moves (a play position, a take's clock, the mouse over the window) starts its own
// timer and stops it when it stops. States and the order of events, never durations.

#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "editor/UiProbe.h"
#include "processor/LarkhelmProcessor.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"
#include "support/TestAudio.h"

using namespace larkhelm::test;

namespace
{
using Editor = LarkhelmProcessorEditor;
using Row = Editor::ArtistDropdown::ArtistMenuItem;

/** Which of the window's own timers run, as text for readable failures. */
std::string runningTimers (Editor& e)
{
    juce::StringArray running;

    if (e.isTimerRunning())
        running.add ("the busy overlay's");

    if (e.resultWaveform.isFollowingPosition())
        running.add ("the result waveform's");

    if (e.audioSelectRegion.waveform.isFollowingPosition())
        running.add ("the take waveform's");

    if (e.audioSelectRegion.takeControls.isFollowingTake())
        running.add ("the take clock's");

    if (e.tooltipWindow.getWindow() != nullptr)
        running.add ("the tooltip window's");

    return running.joinIntoString (", ").toStdString();
}

/** Renders blocks of the host's audio, as the host's audio thread would. */
void render (LarkhelmProcessor& processor, double seconds)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int done = 0; done < (int) (seconds * 48000.0); done += 512)
        processor.processBlock (buffer, midi);
}

/** Counts its paints; laid over a part of the window, it sees what is repainted there. */
struct PaintCounter final : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};
} // namespace

TEST (IdleWindow, NoTimerOfOursRunsUntilSomethingMovesAndEachStopsWhenItStops)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    auto& processor = scoped.processor();
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    holdToken (e, "a-token");
    giveCatalogue (e, { "Tenor", "Alto" });
    chooseFile (e, writeTake ("idle take.wav"));
    chooseArtist (e, 1);

    const auto result = freshFolder ("idle-result").getChildFile ("idle take (Alto).wav");
    ASSERT_TRUE (writeSine (result, AudioFileKind::wav, 48000.0, 1.0, 220.0));
    e.resultFile = result;
    e.updateControls();
    ASSERT_TRUE (runUntil ([&] { return e.resultWaveform.hasWaveform(); }, 10000));

    EXPECT_EQ (runningTimers (e), "") << "the main view with a result, nothing playing";

    // Played: the position is followed while it moves through the file, and no longer
    // once it has reached the end, although the preview is still installed.
    click (e.playButton);
    ASSERT_EQ (processor.getPreviewFile(), result);
    EXPECT_EQ (runningTimers (e), "the result waveform's");
    render (processor, 0.5);
    pumpMessages (50);
    EXPECT_TRUE (e.resultWaveform.isFollowingPosition()) << "half-way through";
    render (processor, 0.7);
    EXPECT_TRUE (runUntil ([&] { return ! e.resultWaveform.isFollowingPosition(); }, 3000)) << "past the end";
    EXPECT_EQ (processor.getPreviewFile(), result);

    // Stopped mid-way by a second press: it stops with it.
    click (e.playButton); // the preview stops
    click (e.playButton); // and plays from the start
    render (processor, 0.2);
    ASSERT_TRUE (e.resultWaveform.isFollowingPosition());
    click (e.playButton);
    EXPECT_TRUE (runUntil ([&] { return ! e.resultWaveform.isFollowingPosition(); }, 3000));

    // A window that comes to show a result which plays already follows it at once.
    click (e.playButton);
    render (processor, 0.2);
    auto& reopened = scoped.reopen();
    EXPECT_EQ (runningTimers (reopened), "") << "the new window shows no result yet";
    reopened.resultFile = result;
    reopened.updateControls();
    EXPECT_EQ (runningTimers (reopened), "the result waveform's");
    click (reopened.playButton);
    EXPECT_TRUE (runUntil ([&] { return runningTimers (reopened).empty(); }, 3000));

    // A take: its clock and meter run while it does.
    auto& recorder = processor.getTakeRecorder();
    click (reopened.audioSelectRegion.takeControls.recordButton);
    ASSERT_TRUE (recorder.isActive());
    EXPECT_TRUE (runUntil ([&] { return runningTimers (reopened) == "the take clock's"; }, 3000))
        << runningTimers (reopened);
    click (reopened.audioSelectRegion.takeControls.recordButton);
    EXPECT_TRUE (runUntil ([&] { return ! recorder.isActive(); }, 5000));
    EXPECT_TRUE (runUntil ([&] { return runningTimers (reopened).empty(); }, 3000));
}

TEST (IdleWindow, TheTooltipWindowLivesWhileTheMouseIsOverTheWindowOnly)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    ui::RealInput mouse;
    ASSERT_TRUE (mouse.isOpen());
    ASSERT_TRUE (ui::showWithKeyboard (e));
    mouse.moveTo ({ 900, 900 });
    pumpMessages (50);
    EXPECT_EQ (e.tooltipWindow.getWindow(), nullptr) << "the mouse is elsewhere";

    const auto origin = e.getScreenPosition();
    mouse.moveTo (origin + juce::Point<int> (250, 50));
    ASSERT_TRUE (runUntil ([&] { return e.tooltipWindow.getWindow() != nullptr; }, 3000));
    auto* window = e.tooltipWindow.getWindow();
    EXPECT_EQ (window->getParentComponent(), nullptr) << "drawn above everything, the popup's rows included";

    // From the window's background onto a control (an exit and an enter): the same window,
    // which shows the control's tip, as it did when it lived all along.
    mouse.moveTo (e.folderButton.getScreenBounds().getCentre());
    ASSERT_TRUE (runUntil ([&] { return e.folderButton.isMouseOver(); }, 3000));
    flushMessages();
    EXPECT_EQ (e.tooltipWindow.getWindow(), window);
    EXPECT_TRUE (runUntil ([&] { return window->isVisible() && window->getTipFor (e.folderButton) == e.folderButton.getTooltip(); }, 5000));

    mouse.moveTo ({ 900, 900 });
    EXPECT_TRUE (runUntil ([&] { return e.tooltipWindow.getWindow() == nullptr; }, 3000)) << "gone with the mouse";
}

TEST (IdleWindow, AnOpenArtistPopupRepaintsOnlyWhatTheMouseOrTheKeyboardChanges)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    holdToken (e, "a-token");
    giveCatalogue (e, { "Tenor", "Alto", "Bass" });
    e.updateControls();
    ui::RealInput input;
    ASSERT_TRUE (input.isOpen());
    ASSERT_TRUE (ui::showWithKeyboard (e));
    input.moveTo ({ 900, 900 });

    auto& dropdown = e.artistDropdown;
    dropdown.showPopup (false);
    const auto rows = dropdown.getPopupRows();
    ASSERT_EQ (rows.size(), 3);

    // Over the first row's play button, whose paint the row used to ask for on every
    // paint of its own.
    PaintCounter counter;
    rows[0]->addAndMakeVisible (counter);
    counter.setBounds (rows[0]->playButton.getBounds());
    e.getPeer()->performAnyPendingRepaintsNow();
    ASSERT_TRUE (runUntil ([&] { return counter.paints > 0; }, 3000)) << "the popup was painted";
    pumpMessages (100);
    const auto settled = counter.paints;
    pumpMessages (200); // twenty frames of the window's refresh
    EXPECT_EQ (counter.paints, settled) << "nothing asked for painting while nothing changed";

    // The mouse arriving over the row, and leaving it from its play button, repaint it.
    input.moveTo (rows[0]->getScreenBounds().getCentre().withX (rows[0]->getScreenX() + 30));
    ASSERT_TRUE (runUntil ([&] { return counter.paints > settled; }, 3000)) << "the row lit up";
    input.moveTo (rows[0]->playButton.getScreenBounds().getCentre());
    ASSERT_TRUE (runUntil ([&] { return rows[0]->playButton.isMouseOver(); }, 3000));
    pumpMessages (50);
    const auto overButton = counter.paints;
    input.moveTo ({ 900, 900 });
    EXPECT_TRUE (runUntil ([&] { return counter.paints > overButton; }, 3000)) << "the row went dark again";

    rows[0]->removeChildComponent (&counter);
    ui::dismissModalWindows();
}
