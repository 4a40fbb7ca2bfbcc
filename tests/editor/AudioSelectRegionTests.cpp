/*
 * Tests how an audio file becomes the choice for a track, from the bare check up to the painted
 * region. One folder of sample files feeds a table of cases that runs first against checkAudioFile
 * and then against loadFile, so both must agree on verdict and wording. Other tests come in by
 * drop, or by mouse press and dialog, and read the outcome from the selected file, the change
 * count and the alert shown. Alerts and change messages are delivered by the message loop, so the
 * tests run it before they judge. The track is the owner of the choice: tests set an anchor file
 * there and read it back through the region.
 */
#include "service/audiofile/AudioFileCheck.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "editor/UiProbe.h"
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"
#include "look/ScopedDefaultLookAndFeel.h"
#include "look/Snapshot.h"
#include "support/Alerts.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

using Region = LarkhelmProcessorEditor::AudioSelectRegion;
using namespace larkhelm::test;
using namespace larkhelm::test::ui;

namespace
{
/** Test files, made once for the whole suite. */
class AudioSelectRegionTest : public ::testing::Test
{
protected:
    // googletest runs this once, before the first test of the suite. The files are shared from
    // then on, so a test that needs to delete or rename one makes its own copy, as the paint test
    // does.
    static void SetUpTestSuite()
    {
        ignoreXErrors();
        folder = freshFolder ("region");
        const auto sine = [] (const char* name, AudioFileKind kind) {
            ASSERT_TRUE (writeSine (folder.getChildFile (name), kind, 44100.0, 1.0, 440.0));
        };

        sine ("tone.wav", AudioFileKind::wav);
        sine ("tone.aif", AudioFileKind::aiff);
        sine ("tone.aiff", AudioFileKind::aiff);
        sine ("tone.mp3", AudioFileKind::mp3);
        sine ("anchor.wav", AudioFileKind::wav);
        sine ("Ünïcödé \"quoted\" 'name' ♪.wav", AudioFileKind::wav);

        // The limit lies at 600 s; a low rate keeps the files small.
        ASSERT_TRUE (writeSilentWav (folder.getChildFile ("599s.wav"), 8000.0, 8000 * 599));
        // 4,800,000 samples at 8000 Hz last exactly 600.0 s, and the table expects a refusal, so
        // the limit itself is already too long. One sample more is refused too, while 599 s
        // passes.
        ASSERT_TRUE (writeSilentWav (folder.getChildFile ("600s.wav"), 8000.0, 8000 * 600));
        ASSERT_TRUE (writeSilentWav (folder.getChildFile ("600s-plus-one.wav"), 8000.0, 8000 * 600 + 1));

        // These copies hold valid WAV data, so only their names can get them refused. The two
        // spellings need a file system that tells upper from lower case; elsewhere they would be
        // tone.wav itself.
        ASSERT_TRUE (folder.getChildFile ("tone.wav").copyFileTo (folder.getChildFile ("TONE.WAV")));
        ASSERT_TRUE (folder.getChildFile ("tone.wav").copyFileTo (folder.getChildFile ("tone.Wav")));
        ASSERT_TRUE (folder.getChildFile ("tone.wav").copyFileTo (folder.getChildFile ("tone.wav.txt")));
        ASSERT_TRUE (folder.getChildFile ("tone.wav").copyFileTo (folder.getChildFile ("tone")));
        // The reverse of the copies above: the names have a good ending but the contents hold no
        // audio, so the refusal must come from reading and not from the name.
        ASSERT_TRUE (folder.getChildFile ("notes.wav").replaceWithText ("these are not samples\n"));
        ASSERT_TRUE (folder.getChildFile ("empty.mp3").replaceWithData ("", 0));
        ASSERT_TRUE (folder.getChildFile ("a folder").createDirectory());
        // Its name passes the type check although it is a directory, so it reaches the reading
        // step. The plain "a folder" stops earlier, at the type.
        ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
    }

    // Alerts outlive the loadFile call that raised them, so one left open would be found by the
    // next test's search of the desktop.
    void TearDown() override { dismissModalWindows(); }

    // The names hold characters outside ASCII, so they have to be decoded as UTF-8 explicitly.
    static juce::File file (const char* name) { return folder.getChildFile (juce::String::fromUTF8 (name)); }

    static inline juce::File folder;
};

// One file name with the verdict expected for it. title and message are either both null or both
// set; the tests branch on title alone.
struct FileCase
{
    const char* name;
    const char* title; // nullptr when accepted
    const char* message;
};

constexpr const char* wrongType = "Wrong File Type";
constexpr const char* wrongTypeText = "Audio files must be WAV, AIFF or MP3";
constexpr const char* unreadable = "Cannot Read";
constexpr const char* unreadableText = "Audio file cannot be read";
constexpr const char* tooLong = "Cannot Render";
constexpr const char* tooLongText = "Audio file must be less than 10 minutes in length";

// The table also fixes the order of the checks: "a folder" is unreadable as well, yet gets the
// type message, so the ending is judged before the contents. missing.wav is not made by the setup;
// its good ending takes it as far as the failed read.
const FileCase fileCases[] = {
    { "tone.wav", nullptr, nullptr },
    { "tone.aif", nullptr, nullptr },
    { "tone.aiff", nullptr, nullptr },
    { "tone.mp3", nullptr, nullptr },
    { "599s.wav", nullptr, nullptr },
    { "Ünïcödé \"quoted\" 'name' ♪.wav", nullptr, nullptr },
    { "600s.wav", tooLong, tooLongText },
    { "600s-plus-one.wav", tooLong, tooLongText },
    { "TONE.WAV", wrongType, wrongTypeText },
    { "tone.Wav", wrongType, wrongTypeText },
    { "tone.wav.txt", wrongType, wrongTypeText },
    { "tone", wrongType, wrongTypeText },
    { "a folder", wrongType, wrongTypeText },
    { "notes.wav", unreadable, unreadableText },
    { "empty.mp3", unreadable, unreadableText },
    { "folder.wav", unreadable, unreadableText },
    { "missing.wav", unreadable, unreadableText },
};
} // namespace

TEST_F (AudioSelectRegionTest, CheckSortsFilesByTypeReadabilityAndLength)
{
    for (const auto& c : fileCases)
    {
        const auto check = larkhelm::checkAudioFile (file (c.name));
        EXPECT_EQ (check.isAccepted(), c.title == nullptr) << c.name;
        // An accepted file must come back with both texts empty, so a leftover message fails here
        // even if isAccepted is right.
        EXPECT_EQ (check.title, juce::String::fromUTF8 (c.title == nullptr ? "" : c.title)) << c.name;
        EXPECT_EQ (check.message, juce::String::fromUTF8 (c.message == nullptr ? "" : c.message)) << c.name;
    }
}

// Runs the whole table through one region. Each round starts from the anchor file, so a refusal
// can be told from a load that cleared or replaced the earlier choice.
TEST_F (AudioSelectRegionTest, LoadFileKeepsAcceptedFilesAndAlertsOnRefusals)
{
    larkhelm::TrackDocument track;
    Region region { track };
    ChangeCounter changes;
    region.addChangeListener (&changes);

    for (const auto& c : fileCases)
    {
        SCOPED_TRACE (c.name);
        const auto anchor = file ("anchor.wav");
        track.chooseFile (anchor);
        // Refused cases still expect 0 after the flush, so choosing the anchor on the track must
        // not itself reach the region's listeners.
        changes.count = 0;

        region.loadFile (file (c.name));
        // An accepted file waits for an alert that must not come, so that wait is kept short; a
        // refusal gets up to two seconds for its alert to appear.
        const auto alert = waitForShownAlert (c.title == nullptr ? 200 : 2000);
        // Delivers change messages that are still queued, so that the count below is final.
        flushMessages();

        if (c.title == nullptr)
        {
            EXPECT_EQ (region.getSelectedFile(), file (c.name));
            EXPECT_EQ (changes.count, 1);
            EXPECT_TRUE (alert.title.isEmpty()) << alert.title;
        }
        else
        {
            EXPECT_EQ (region.getSelectedFile(), anchor);
            EXPECT_EQ (changes.count, 0);
            EXPECT_EQ (alert.title, juce::String (c.title));
            EXPECT_EQ (alert.message, juce::String (c.message));
            EXPECT_EQ (alert.buttons, juce::StringArray ("OK"));
            EXPECT_EQ (alert.icon, juce::MessageBoxIconType::WarningIcon);
        }

        // Must happen before the next round, whose wait could otherwise pick up this round's
        // alert.
        dismissModalWindows();
        EXPECT_EQ (findOnDesktop<juce::AlertWindow>(), nullptr);
    }

    // changes is declared after region and so is destroyed first; without this the region would
    // hold a pointer to a dead listener for a moment.
    region.removeChangeListener (&changes);
}

TEST_F (AudioSelectRegionTest, RefusalAlertLeavesLoadFileAtOnce)
{
    larkhelm::TrackDocument track;
    Region region { track };
    bool handledInside = false;

    // Handled inside loadFile only if it waited for the alert in a loop of its own,
    // which this then ends so that the test cannot hang.
    juce::MessageManager::callAsync ([&] {
        handledInside = true;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    });

    region.loadFile (file ("notes.wav"));
    EXPECT_FALSE (handledInside);
    EXPECT_EQ (waitForShownAlert().title, unreadable);
}

TEST_F (AudioSelectRegionTest, DropUsesTheFirstFileAndAlwaysTellsListeners)
{
    larkhelm::TrackDocument track;
    Region region { track };
    ChangeCounter changes;
    region.addChangeListener (&changes);
    const auto anchor = file ("anchor.wav");

    // Accepted first file: the refused ones after it are never looked at.
    track.chooseFile (anchor);
    // Starts the hover, so that isDraggingOver being false after the drop shows that the drop
    // itself ended it.
    region.fileDragEnter ({}, 10, 10);
    // Either of the later files would raise an alert if it were checked: notes.wav cannot be read
    // and TONE.WAV has a refused ending.
    region.filesDropped ({ file ("tone.mp3").getFullPathName(), file ("notes.wav").getFullPathName(), file ("TONE.WAV").getFullPathName() }, 10, 10);
    EXPECT_FALSE (region.isDraggingOver);
    EXPECT_TRUE (waitForShownAlert (200).title.isEmpty());
    EXPECT_EQ (region.getSelectedFile(), file ("tone.mp3"));
    // The callback comes through the message loop. ChangeBroadcaster merges messages sent before
    // delivery, so several sends within one drop can still count once.
    EXPECT_TRUE (runUntil ([&] { return changes.count == 1; }, 1000));

    // Refused first file: the good ones after it are not taken, yet listeners hear of the drop.
    changes.count = 0;
    track.chooseFile (anchor);
    region.fileDragEnter ({}, 10, 10);
    region.filesDropped ({ file ("a folder").getFullPathName(), file ("tone.wav").getFullPathName(), file ("tone.aif").getFullPathName() }, 10, 10);
    EXPECT_FALSE (region.isDraggingOver);
    EXPECT_EQ (waitForShownAlert().title, wrongType);
    EXPECT_EQ (region.getSelectedFile(), anchor);
    EXPECT_TRUE (runUntil ([&] { return changes.count == 1; }, 1000));
    // The wait above stops as soon as the count reaches 1; this flush lets a second callback
    // arrive, which the exact check would then catch.
    flushMessages();
    EXPECT_EQ (changes.count, 1);

    // Any drag is welcome, even an empty list or a path that does not exist. Sorting files out is
    // left to the drop, where a refusal can be explained by an alert.
    EXPECT_TRUE (region.isInterestedInFileDrag ({}));
    EXPECT_TRUE (region.isInterestedInFileDrag ({ "/nonexistent/thing.txt" }));
    region.removeChangeListener (&changes);
}

TEST_F (AudioSelectRegionTest, PressOpensTheDialogUnlessADragHovers)
{
    larkhelm::TrackDocument track;
    Region region { track };
    region.setSize (460, 135);

    region.fileDragEnter ({ file ("tone.wav").getFullPathName() }, 5, 5);
    region.mouseDown (pressAt (region, { 20.0f, 20.0f }));
    // The null chooser shows that the press started nothing; after the flush the desktop is
    // searched as well, in case a dialog had been queued.
    EXPECT_EQ (region.chooser, nullptr);
    flushMessages();
    EXPECT_EQ (findOnDesktop<juce::FileChooserDialogBox>(), nullptr);
    region.fileDragExit ({});
    EXPECT_FALSE (region.isDraggingOver);

    // The dialog appears on the press itself; cancelling it changes nothing.
    track.chooseFile (file ("anchor.wav"));
    region.mouseDown (pressAt (region, { 20.0f, 20.0f }));
    ASSERT_NE (region.chooser, nullptr);
    juce::FileChooserDialogBox* dialog = nullptr;
    // The condition also stores the window it finds, so dialog is valid once the wait succeeds.
    // The same pattern is used for each later press.
    ASSERT_TRUE (runUntil ([&] { return (dialog = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }, 2000));
    EXPECT_EQ (dialog->getName(), "Select Audio");

    auto* cancel = findChild<juce::TextButton> (*dialog, [] (auto& b) { return b.getButtonText() == "Cancel"; });
    ASSERT_NE (cancel, nullptr);
    // triggerClick only posts the click, so the dialog closes later, while the wait below runs the
    // loop.
    cancel->triggerClick();
    ASSERT_TRUE (runUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 2000));
    EXPECT_EQ (region.getSelectedFile(), file ("anchor.wav"));

    // Choosing a file in the dialog goes through the same checks.
    for (const auto* name : { "tone.aiff", "TONE.WAV" })
    {
        region.mouseDown (pressAt (region, { 20.0f, 20.0f }));
        ASSERT_TRUE (runUntil ([&] { return (dialog = findOnDesktop<juce::FileChooserDialogBox>()) != nullptr; }, 2000));
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);

        // Only the four patterns are offered.
        EXPECT_TRUE (browser->isFileSuitable (file ("tone.mp3")));
        EXPECT_FALSE (browser->isFileSuitable (file ("tone.wav.txt")));

        // Root and name have to be set before the double click, which closes the dialog with what
        // the browser then holds. TONE.WAV gets through the dialog this way and is stopped by the
        // region's own check.
        browser->setRoot (folder);
        browser->setFileName (juce::String::fromUTF8 (name));
        browser->fileDoubleClicked (file (name));
        ASSERT_TRUE (runUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; }, 2000));
    }

    // The refused one left the accepted one in place and raised its alert.
    EXPECT_EQ (waitForShownAlert().title, wrongType);
    EXPECT_EQ (region.getSelectedFile(), file ("tone.aiff"));
}

TEST_F (AudioSelectRegionTest, PaintsHintOrFileNameAndHighlightsADrag)
{
    // Declared before the region so that it is destroyed after it; the region paints with this
    // look until its end.
    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());
    larkhelm::TrackDocument track;
    Region region { track };
    region.setSize (460, 135);
    const auto outlineRow = juce::Rectangle<int> (0, 0, 460, 1);
    // Integer division makes 135 / 2 equal 67, so the area starts at y 77 and is 57 high. It ends
    // at row 133 and leaves out the bottom outline in row 134.
    const auto hintArea = juce::Rectangle<int> (0, 135 / 2 + 10, 460, 135 / 2 - 10);
    const auto plusArea = juce::Rectangle<int> (220, 55, 20, 15);

    // Bright pixels are the hint's lavender text (smoothed edges included); the faint
    // outline colour never reaches that brightness.
    const auto empty = writeComponentPng (region, "region_empty");
    EXPECT_EQ (empty.getPixelAt (100, 40), palette::panelBackground);
    EXPECT_GT (brightPixels (empty, hintArea), 100);
    EXPECT_GT (pixelsNear (empty, plusArea, palette::textLavender), 15);
    EXPECT_EQ (pixelsNear (empty, outlineRow, palette::accentMagenta), 0);
    // The outline colour is translucent, so the expected pixel is that colour blended over the
    // background, with a tolerance of 3 for rounding.
    EXPECT_GT (pixelsNear (empty, outlineRow, palette::panelBackground.overlaidWith (palette::faintLavender), 3), 100);

    region.fileDragEnter ({ file ("tone.wav").getFullPathName() }, 5, 5);
    const auto dragging = writeComponentPng (region, "region_dragging");
    // Dashes of 3 and gaps of 3 along the top edge: about half of it.
    EXPECT_GT (pixelsNear (dragging, outlineRow, palette::accentMagenta, 40), 150);
    region.fileDragExit ({});

    // A chosen file shows only its name, in the outline colour.
    const auto chosen = file ("chosen copy \"quoted\" Ünïcödé.wav");
    ASSERT_TRUE (file ("tone.wav").copyFileTo (chosen));
    region.loadFile (chosen);
    ASSERT_EQ (region.getSelectedFile(), chosen);
    const auto withFile = writeComponentPng (region, "region_with_file");
    EXPECT_EQ (brightPixels (withFile, withFile.getBounds()), 0);
    // With tolerance 0 the strip's 16,100 pixels must be partly background and partly not:
    // something is drawn there, but it does not fill the strip.
    EXPECT_GT (pixelsNear (withFile, { 0, 50, 460, 35 }, palette::panelBackground, 0), 0);
    EXPECT_LT (pixelsNear (withFile, { 0, 50, 460, 35 }, palette::panelBackground, 0), 460 * 35);

    // Once the file is gone the region says which file it was, brightly, and no hint
    // pretends that nothing is chosen: the track still names it.
    ASSERT_TRUE (chosen.deleteFile());
    // No call tells the region about the deletion, so this paint has to notice by itself that the
    // file is gone.
    const auto afterDelete = region.createComponentSnapshot (region.getLocalBounds());
    EXPECT_EQ (region.getSelectedFile(), chosen);
    EXPECT_GT (brightPixels (afterDelete, { 0, 55, 460, 25 }), 20);
    EXPECT_FALSE (samePixels (afterDelete, empty));

    // A long name is shortened rather than spilling out.
    region.setSize (120, 60);
    const auto longName = file ("a very long file name that cannot possibly fit into the region at all.wav");
    // A real WAV, so that loadFile accepts it. A refusal would leave the deleted file chosen and
    // the picture would show that name instead.
    ASSERT_TRUE (file ("tone.wav").copyFileTo (longName));
    region.loadFile (longName);
    writeComponentPng (region, "region_long_name");
}
