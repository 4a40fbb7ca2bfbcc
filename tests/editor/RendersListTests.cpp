/*
 * Puts renders into a processor, opens the renders list in its editor and checks the rows,
 * buttons, keys, playback and saved project. The first four tests restore a serialised track as a
 * host would, while the last runs a live render through RenderRig. Each test opens the list before
 * it looks at rows, because row components are fetched by their position in the shown list.
 * Records are handed over oldest first but rows run newest first, so a row number counts back from
 * the end of the input.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "editor/RenderRig.h"
#include "look/Palette.h"
#include "look/Snapshot.h"
#include "processor/LarkhelmProcessor.h"
#include "service/track/TrackState.h"
#include "support/Alerts.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"
#include "support/TestAudio.h"

using namespace larkhelm::test;
using larkhelm::RenderState;

namespace
{
/** A project's track as a host hands it back: renders in the given states, oldest first. */
struct SavedRender
{
    // Shown as it stands; its lower-case form becomes the record's artistId.
    const char* artist;
    RenderState state;
    // Left empty for a render without a result. A done render whose path does not exist shows as
    // Missing.
    juce::File result;
    const char* reason = "";
};

// Each record gets a random key, so tests read keys back from the list instead of predicting them.
// The track passes through its real serialised form, so whatever a restore changes, such as
// uploading becoming interrupted, shows up in the rows.
void restoreRenders (LarkhelmProcessor& processor, const std::vector<SavedRender>& renders)
{
    larkhelm::TrackContents track;
    const auto take = writeTake ("Take.wav");
    // JUCE counts months from 0, so 11 is December; the last argument makes it local time.
    auto started = juce::Time (2026, 11, 30, 14, 5, 0, 0, true);

    for (const auto& saved : renders)
    {
        larkhelm::RenderRecord render;
        render.key = juce::Uuid().toDashedString();
        render.input = take;
        render.artistId = juce::String (saved.artist).toLowerCase();
        render.artistName = saved.artist;
        render.pitch = 2;
        render.started = started;
        render.state = saved.state;
        render.result = saved.result;
        render.reason = saved.reason;
        track.renders.push_back (render);
        // Distinct start times make the order unambiguous: three renders start at 14:05, 14:06 and
        // 14:07, and the one from 14:07 becomes row 0.
        started = started + juce::RelativeTime::minutes (1);
    }

    const auto block = larkhelm::writeTrackState (track);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    // Delivers the messages the restore posted, so the caller sees an editor that has caught up.
    flushMessages();
}

// The file holds three seconds at 44100 Hz, and the test that plays a result to its end derives
// its number of blocks from these figures. A failed write is reported but does not stop the test.
juce::File writeResult (const juce::String& name, double frequency)
{
    auto file = freshFolder ("list-results").getChildFile (name);
    EXPECT_TRUE (writeSine (file, AudioFileKind::wav, 44100.0, 3.0, frequency));
    return file;
}

/** What the list shows, row by row: the artist and the row's status text. */
juce::StringArray shownRows (RendersList& list)
{
    juce::StringArray rows;

    for (int i = 0; i < list.getRowKeys().size(); ++i)
    {
        auto* row = list.getRowComponent (i);
        // A row without a component turns into visible text, so the comparison fails instead of
        // the test crashing. A done render has no status text, which is why the expected "Tenor: "
        // ends in a space.
        rows.add (row == nullptr ? juce::String ("(not shown)") : row->getRender().artistName + ": " + row->getStatusText());
    }

    return rows;
}

// The ASSERTs here leave only this helper, so the calling test carries on after a failure. The
// flush at the end lets the list settle before rows are fetched.
void openList (LarkhelmProcessorEditor& e)
{
    ASSERT_TRUE (e.rendersButton.isVisible());
    click (e.rendersButton);
    ASSERT_TRUE (e.rendersList.isVisible());
    flushMessages();
}
} // namespace

TEST (RendersList, RowsShowEachRenderNewestFirstWithWhatItsStateOffers)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    const auto tenor = writeResult ("Take (Tenor).wav", 220.0);
    // Never written, so this done render points at a file that is not there.
    const auto gone = freshFolder ("gone").getChildFile ("Take (Alto).wav");

    restoreRenders (scoped.processor(), {
                                            { "Tenor", RenderState::done, tenor },
                                            { "Bass", RenderState::failed, {}, "The job could not be converted" },
                                            { "Alto", RenderState::done, gone },
                                            { "Soprano", RenderState::cancelled, {} },
                                            { "Baritone", RenderState::uploading, {} }, // cut off: comes back interrupted
                                        });

    EXPECT_EQ (e.rendersButton.getButtonText(), "Renders (5)");
    openList (e);
    EXPECT_EQ (e.rendersList.getBounds(), e.getLocalBounds()) << "a second view over the whole window";

    EXPECT_EQ (shownRows (e.rendersList).joinIntoString ("\n"),
               "Baritone: Interrupted\n"
               "Soprano: Cancelled\n"
               "Alto: Missing\n"
               "Bass: Failed: The job could not be converted\n"
               "Tenor: ");

    // What each row offers for its state.
    struct Offers
    {
        // Counted from the newest: 0 is Baritone, 4 is Tenor.
        int row;
        bool play, cancel, remove;
    };

    // Row 0 is the interrupted render, row 3 the failed one and row 4 the finished one. Drag,
    // reveal and waveform share the play flag, since they appear together with a result that can
    // be played. None of these renders is running, so none offers cancel.
    for (const auto& [row, play, cancel, remove] : { Offers { 0, false, false, true }, Offers { 3, false, false, true }, Offers { 4, true, false, true } })
    {
        auto* component = e.rendersList.getRowComponent (row);
        ASSERT_NE (component, nullptr) << row;
        EXPECT_EQ (component->playButton.isVisible(), play) << row;
        EXPECT_EQ (component->dragButton.isVisible(), play) << row;
        EXPECT_EQ (component->revealButton.isVisible(), play) << row;
        EXPECT_EQ (component->waveform.isVisible(), play) << row;
        EXPECT_EQ (component->cancelButton.isVisible(), cancel) << row;
        EXPECT_EQ (component->removeButton.isVisible(), remove) << row;
    }

    // The failure is painted in the row, right of the name, in the accent colour.
    auto* failed = e.rendersList.getRowComponent (3);
    // The counted area starts 200 pixels from the left and ends at 200 + width - 290, which is 90
    // pixels short of the right edge. The artist's name lies outside it and cannot add to the
    // count.
    const auto image = snapshotOf (*failed);
    writePng (snapshotOf (e.rendersList), "renders-list");
    EXPECT_GT (pixelsNear (image, { 200, 0, image.getWidth() - 290, image.getHeight() }, palette::accentMagenta, 60), 40) << "the failure's reason";

    auto* done = e.rendersList.getRowComponent (4);
    // The waveform may arrive after the row is shown, so this waits for it instead of looking
    // once.
    ASSERT_TRUE (runUntil ([&] { return done->waveform.hasWaveform(); }, 10000)) << "the result's waveform";

    // Reveal opens the result's folder in the file manager.
    {
        // Lives just for this block. Joining the launches with "|" makes an unexpected second
        // launch fail the comparison.
        ScopedOpenRecorder opened;
        done->revealButton.triggerClick();
        EXPECT_EQ (opened.launches().joinIntoString ("|"), tenor.getParentDirectory().getFullPathName());
    }

    // Back to the main view, the way it came.
    click (e.rendersList.backButton);
    EXPECT_FALSE (e.rendersList.isVisible());
    EXPECT_TRUE (e.rendersButton.isVisible());
}

// Keys and row texts are captured once and compared after each round trip. The keys catch a row
// that was replaced by another with the same text.
TEST (RendersList, TheListSurvivesClosingTheWindowAndRestoringTheProject)
{
    ScopedEditor scoped;
    const auto first = writeResult ("Take (Tenor).wav", 220.0);
    const auto second = writeResult ("Take (Alto).wav", 330.0);
    restoreRenders (scoped.processor(), {
                                            { "Tenor", RenderState::done, first },
                                            { "Bass", RenderState::failed, {}, "Render Failed" },
                                            { "Alto", RenderState::done, second },
                                        });

    // The editor is fetched anew each time, because reopen() replaces it and a reference kept from
    // before would dangle.
    openList (scoped.editor());
    const auto keys = scoped.editor().rendersList.getRowKeys();
    const auto rows = shownRows (scoped.editor().rendersList);
    // Without this, two empty lists would count as equal below.
    ASSERT_EQ (keys.size(), 3);

    // The window goes and comes back: the same rows, in the same order, in the same states.
    auto& reopened = scoped.reopen();
    EXPECT_EQ (reopened.rendersButton.getButtonText(), "Renders (3)");
    openList (reopened);
    EXPECT_EQ (reopened.rendersList.getRowKeys(), keys);
    EXPECT_EQ (shownRows (reopened.rendersList), rows);

    // The project is saved and opened again in another instance.
    juce::MemoryBlock saved;
    scoped.processor().getStateInformation (saved);
    // A separate processor that gets the rows through the saved block, while the first one is
    // still alive.
    ScopedEditor other;
    other.processor().setStateInformation (saved.getData(), (int) saved.getSize());
    flushMessages();
    openList (other.editor());
    EXPECT_EQ (other.editor().rendersList.getRowKeys(), keys);
    EXPECT_EQ (shownRows (other.editor().rendersList), rows);
}

// Alto is row 0 and Tenor row 1. Tenor is started and then removed, so this covers removing the
// very row that plays.
TEST (RendersList, RemovingARowKeepsItsFileAndTheProjectForgetsTheRow)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    const auto result = writeResult ("Take (Tenor).wav", 220.0);
    const auto other = writeResult ("Take (Alto).wav", 330.0);
    restoreRenders (scoped.processor(), { { "Tenor", RenderState::done, result }, { "Alto", RenderState::done, other } });
    openList (e);

    auto& processor = scoped.processor();
    // Prepared as a host does before playing: two channels in and out, 44100 Hz, blocks of 512
    // samples.
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    // Taken before the removal, because afterwards the list no longer knows this key.
    const auto removed = e.rendersList.getRowKeys()[1];
    ASSERT_TRUE (e.rendersList.playRow (1));

    e.rendersList.getRowComponent (1)->removeButton.triggerClick();
    // triggerClick() posts the click as a message, so the row goes only when the queue is flushed.
    flushMessages();

    EXPECT_TRUE (result.existsAsFile()) << "the file stays where it is";
    EXPECT_EQ (processor.getDocument().findRender (removed), nullptr);
    EXPECT_EQ (processor.getPlayingRenderKey(), juce::String()) << "its result no longer plays";
    EXPECT_EQ (shownRows (e.rendersList), juce::StringArray ({ "Alto: " }));
    EXPECT_EQ (e.rendersButton.getButtonText(), "Renders (1)");

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The saved block is parsed directly, so this checks what was written and not what a restoring
    // processor would make of it.
    const auto read = larkhelm::readTrackState (saved.getData(), saved.getSize());
    ASSERT_EQ (read.contents.renders.size(), 1u);
    EXPECT_EQ (read.contents.renders[0].result, other);
}

// The steps run against one list and each starts from the state the previous one left, so their
// order matters. They keep apart what is selected and what plays: moving the selection leaves the
// playing result alone until Space or Return is pressed.
TEST (RendersList, KeysMoveBetweenRowsAndSwitchBetweenResultsAndTheClockRunsOnlyWhilePlaying)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    auto& processor = scoped.processor();
    processor.setPlayConfigDetails (2, 2, 44100.0, 512);
    processor.prepareToPlay (44100.0, 512);
    restoreRenders (processor, {
                                   { "Tenor", RenderState::done, writeResult ("Take (Tenor).wav", 220.0) },
                                   { "Bass", RenderState::failed, {}, "Render Failed" },
                                   { "Alto", RenderState::done, writeResult ("Take (Alto).wav", 330.0) },
                               });
    openList (e);
    auto& list = e.rendersList;
    const auto keys = list.getRowKeys(); // Alto, Bass, Tenor
    EXPECT_FALSE (list.followsPlayPosition()) << "nothing plays: no clock";

    // The list box is offered the key first and the list gets what it does not use, as JUCE hands
    // an unused key on to the parent. The || keeps a key from being handled twice.
    const auto press = [&] (const juce::KeyPress& key) { return list.listBox.keyPressed (key) || list.keyPressed (key); };

    struct Step
    {
        const char* what;
        juce::KeyPress key;
        // Key of the render that should play after the step; empty when nothing should.
        juce::String playing;
        int selected;
    };

    // Pressing 2 selects the failed row 1 but leaves keys[0] playing. Space then stops that result
    // although another row is selected. Down and Space start keys[2], and two Ups bring the
    // selection to row 0 with keys[2] still playing, so Return there switches to keys[0]. A second
    // Return finds its own row playing and stops it.
    const Step steps[] = {
        { "3 plays the third row", juce::KeyPress ('3'), keys[2], 2 },
        { "1 switches to the first", juce::KeyPress ('1'), keys[0], 0 },
        { "1 again keeps it playing", juce::KeyPress ('1'), keys[0], 0 },
        { "2 is a failed render: nothing to switch to", juce::KeyPress ('2'), keys[0], 1 },
        { "Space stops", juce::KeyPress (juce::KeyPress::spaceKey), {}, 1 },
        { "Down moves on", juce::KeyPress (juce::KeyPress::downKey), {}, 2 },
        { "Space plays the selected row", juce::KeyPress (juce::KeyPress::spaceKey), keys[2], 2 },
        { "Up moves back", juce::KeyPress (juce::KeyPress::upKey), keys[2], 1 },
        { "Up again", juce::KeyPress (juce::KeyPress::upKey), keys[2], 0 },
        { "Return plays the selected row, switching", juce::KeyPress (juce::KeyPress::returnKey), keys[0], 0 },
        { "Return on the row that plays stops it", juce::KeyPress (juce::KeyPress::returnKey), {}, 0 },
    };

    for (const auto& step : steps)
    {
        // A key counts as used even when it changes nothing, as with the second 1.
        EXPECT_TRUE (press (step.key)) << step.what;
        EXPECT_EQ (processor.getPlayingRenderKey(), step.playing) << step.what;
        EXPECT_EQ (list.listBox.getSelectedRow(), step.selected) << step.what;

        // After a stop the clock is not checked here, as it may take a moment to wind down; the
        // wait after the loop covers that.
        if (step.playing.isNotEmpty())
        {
            EXPECT_TRUE (list.followsPlayPosition()) << step.what;
            auto* row = list.getRowComponent (keys.indexOf (step.playing));
            ASSERT_NE (row, nullptr);
            EXPECT_TRUE (row->playButton.getToggleState()) << step.what << ": its row shows that it plays";
        }
    }

    EXPECT_TRUE (runUntil ([&] { return ! list.followsPlayPosition(); }, 2000)) << "the clock stops with the playing";

    // A result that plays to its end stops the clock by itself too.
    ASSERT_TRUE (list.playRow (0));
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The loop delivers blocks faster than they would sound, so the processor is told that it runs
    // offline.
    processor.setNonRealtime (true);
    // In whole numbers 3 * 44100 / 512 is 258, and 2 more make 260 blocks. That is 133120 samples,
    // just past the 132300 of the file.
    for (int i = 0; i < 3 * 44100 / 512 + 2; ++i)
        processor.processBlock (buffer, midi);
    // The loop above ran on this thread without handling messages, so the list can react to the
    // end only while runUntil pumps them.
    EXPECT_TRUE (runUntil ([&] { return ! list.followsPlayPosition(); }, 2000));
    EXPECT_FALSE (list.getRowComponent (0)->playButton.getToggleState());
}

// Needs a live job: a restored uploading render comes back as interrupted and has nothing left to
// cancel.
TEST (RendersList, CancelOnARunningRowCancelsItsRenderAndTheRowFollowsWithoutAClock)
{
    RenderRig rig (30.0);
    auto& e = rig.editor();
    emptyResultFolder();
    rig.choose (writeTake ("Take 1.wav"), 0);
    rig.pressProcess();
    // With a job id the render is under way, so the cancel below does not hit one that is still
    // being prepared.
    ASSERT_TRUE (rig.waitForJobId());

    openList (e);
    auto& list = e.rendersList;
    ASSERT_EQ (list.getRowKeys().size(), 1);
    ASSERT_TRUE (runUntil ([&] { return shownRows (list)[0] == "Tenor: Rendering"; }, 5000)) << shownRows (list)[0];
    EXPECT_FALSE (list.followsPlayPosition()) << "progress arrives as change messages";

    auto* row = list.getRowComponent (0);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->cancelButton.isVisible());
    EXPECT_FALSE (row->removeButton.isVisible()) << "a running render is cancelled before it can leave the list";
    // The list refuses the removal itself, so hiding the button is not the only guard.
    EXPECT_FALSE (list.removeRow (0));

    click (row->cancelButton);
    // The order matters: the render has to end first, and then the flush delivers its last change
    // to the row.
    ASSERT_TRUE (rig.waitUntilIdle());
    flushMessages();

    EXPECT_EQ (rig.scoped.processor().getDocument().getContents().renders[0].state, RenderState::cancelled);
    EXPECT_EQ (shownRows (list)[0], "Tenor: Cancelled");
    // The row is fetched again instead of using the earlier pointer, since a list box may exchange
    // its row components when it updates.
    EXPECT_TRUE (list.getRowComponent (0)->removeButton.isVisible());
    EXPECT_FALSE (rig.scoped.processor().cancelRender (list.getRowKeys()[0])) << "it no longer runs";
    EXPECT_TRUE (takeAlerts().isEmpty()) << "a cancel the user asked for is no error";
}
