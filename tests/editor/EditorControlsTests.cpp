/*
 * Tests which editor controls are visible and enabled, what is painted around them and what a
 * click sets off. Tests put facts into the editor, such as a token, a catalogue, a file, an artist
 * or a result path, and updateControls derives the state of the controls from them. Painted parts
 * are judged by pixels in fixed rectangles of a 500 by 540 window, either against a reference
 * image drawn here or by counting. Clicks that open a folder or a web page go to a recorder, whose
 * list of launches is then compared.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "look/Palette.h"
#include "look/Snapshot.h"
#include "service/storage/ResultFile.h"
#include "service/net/ServiceConfig.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"

using namespace larkhelm::test;

namespace
{
using Editor = LarkhelmProcessorEditor;

// What lies on disk at resultFile. deleted and folder both set a path, so they test that the
// editor looks at the disk and not just at whether a path is set.
enum class Result
{
    none,
    present,
    deleted,
    folder
};

// The facts given to the editor, followed by what they must lead to. Visibility of the main
// controls has no field of its own, since it must equal token.
struct VisibilityCase
{
    const char* name;
    bool token;
    bool file;
    bool artist;
    Result result;
    bool expectProcessEnabled;
    bool expectResultRow;
};

/** The editor's background with the pitch value drawn as the editor is meant to draw it. */
juce::Image referencePitchValue (const juce::String& text)
{
    // As large as the editor, so both images share coordinates and one rectangle can be compared
    // in each.
    juce::Image image (juce::Image::ARGB, 500, 540, true);
    juce::Graphics g (image);
    g.fillAll (palette::editorBackground);
    g.setFont (juce::FontOptions (14.0f));
    g.setColour (palette::labelLavender);
    // The same rectangle as the tests' value area. Position, font and justification must match the
    // editor's painting, or the glyphs land on other pixels.
    g.drawText (text, 450, 394, 30, 22, juce::Justification::centredRight, true);
    return image;
}

// Hands the component a finished double-click event directly. No press or release goes before it,
// so only the component's double-click handling is exercised.
void doubleClick (juce::Component& target)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = target.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (source, centre, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &target, &target, now, centre, now, 2, false);
    target.mouseDoubleClick (event);
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VisibilityCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const VisibilityCase& c, std::ostream* os)
{
    *os << c.name;
}

class ControlVisibility : public ::testing::TestWithParam<VisibilityCase>
{
};

TEST_P (ControlVisibility, FollowsTheThreeFacts)
{
    const auto& c = GetParam();
    ScopedEditor scoped;
    auto& e = scoped.editor();

    if (c.token)
        holdToken (e, "a-token");
    // Given in every case, even without a token, so an empty catalogue cannot be the reason for a
    // hidden or disabled control.
    giveCatalogue (e, { "Tenor", "Alto" });

    if (c.file)
        chooseFile (e, writeTake ("take.wav"));

    // Index 1 is "Alto". The catalogue has to be in place first, because a choice counts only if
    // it names one of its records.
    if (c.artist)
        chooseArtist (e, 1);

    const auto folder = freshFolder ("results");

    switch (c.result)
    {
        case Result::none:
            break;
        case Result::present:
            e.resultFile = folder.getChildFile ("take (Alto).wav");
            e.resultFile.replaceWithText ("converted");
            break;
        case Result::deleted:
            // The folder is fresh and this file is never written, which looks to the editor just
            // like a result deleted later.
            e.resultFile = folder.getChildFile ("gone.wav");
            break;
        case Result::folder:
            // The path exists but is no file, so a check for mere existence would wrongly show the
            // result row.
            e.resultFile = folder;
            break;
    }

    // Assigning resultFile refreshes nothing by itself; the controls follow only from this call.
    e.updateControls();

    for (auto* main : std::initializer_list<juce::Component*> { &e.audioSelectRegion, &e.artistDropdown, &e.processButton,
                                                                &e.pitchSlider, &e.autoPredictButton })
        EXPECT_EQ (main->isVisible(), c.token) << main->getName();

    EXPECT_EQ (e.tokenLabel.isVisible(), ! c.token);
    EXPECT_EQ (e.getTokenButton.isVisible(), ! c.token);
    // Enablement is checked for hidden buttons too, so the case without a token must leave it
    // disabled as well as invisible.
    EXPECT_EQ (e.processButton.isEnabled(), c.expectProcessEnabled);
    // The result row depends on the file alone: the case "resultWithoutToken" expects it while the
    // main controls are hidden.
    EXPECT_EQ (e.fileButton.isVisible(), c.expectResultRow);
    EXPECT_EQ (e.playButton.isVisible(), c.expectResultRow);

    // Never hidden, never disabled.
    EXPECT_TRUE (e.infoButton.isVisible() && e.infoButton.isEnabled());
    EXPECT_TRUE (e.folderButton.isVisible() && e.folderButton.isEnabled());

    // Enablement of the pitch controls belongs to Auto Predict alone.
    EXPECT_TRUE (e.pitchSlider.isEnabled());
    EXPECT_TRUE (e.autoPredictButton.isEnabled());
}

// The cases add one fact at a time, so a failure points to the fact that was misread. The last
// argument turns each name into part of the test name, which allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (
    States, ControlVisibility,
    ::testing::Values (VisibilityCase { "noToken", false, false, false, Result::none, false, false },
                       VisibilityCase { "token", true, false, false, Result::none, false, false },
                       VisibilityCase { "tokenAndFileOnly", true, true, false, Result::none, false, false },
                       VisibilityCase { "tokenAndArtistOnly", true, false, true, Result::none, false, false },
                       VisibilityCase { "tokenFileAndArtist", true, true, true, Result::none, true, false },
                       VisibilityCase { "resultPresent", true, true, true, Result::present, true, true },
                       VisibilityCase { "resultDeleted", true, true, true, Result::deleted, true, false },
                       VisibilityCase { "resultIsAFolder", true, true, true, Result::folder, true, false },
                       VisibilityCase { "resultWithoutToken", false, false, false, Result::present, false, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (EditorControls, ProcessAudioFollowsFileAndArtistInEitherOrder)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    holdToken (e, "a-token");
    giveCatalogue (e, { "Tenor", "Alto" });
    e.updateControls();

    chooseArtist (e, 0);
    EXPECT_FALSE (e.processButton.isEnabled());

    chooseFile (e, writeTake ("take.wav"));
    EXPECT_TRUE (e.processButton.isEnabled()) << "the second of the two choices enables it at once";

    // A dismissed popup clears the choice.
    chooseArtist (e, -1);
    EXPECT_FALSE (e.processButton.isEnabled());

    // A choice that names no record (the list became shorter) counts as none.
    chooseArtist (e, 5);
    EXPECT_FALSE (e.processButton.isEnabled());

    // The file is still chosen here, so this covers the other order: file first, artist second.
    // Index 1 is the last of the two records, while 5 above lies past the end.
    chooseArtist (e, 1);
    EXPECT_TRUE (e.processButton.isEnabled());

    // The chosen file is looked at again on every refresh.
    e.audioSelectRegion.getSelectedFile().deleteFile();
    // The path stays chosen after the deletion. The button goes off because the file behind it no
    // longer exists.
    e.updateControls();
    EXPECT_FALSE (e.processButton.isEnabled());
}

TEST (EditorControls, PitchValueIsPaintedAsAWholeNumberWithoutPlusSign)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    holdToken (e, "a-token");
    e.updateControls();

    const juce::Rectangle<int> valueArea (450, 394, 30, 22);

    // Covers one digit, two digits with and without a minus sign, and zero; 7 and 12 would show a
    // stray plus sign.
    for (const auto value : { 7.0, -12.0, 12.0, 0.0 })
    {
        // The synchronous notification runs the slider's listeners before setValue returns, so the
        // snapshot needs no message loop in between.
        e.pitchSlider.setValue (value, juce::sendNotificationSync);
        // The cast matters: juce::String (7.0) would give "7.0", while the whole number gives "7".
        const auto expected = referencePitchValue (juce::String ((int) value));
        EXPECT_TRUE (samePixels (snapshotOf (e), expected, valueArea)) << "value " << value;
    }

    // "Pitch" stands at the left of the Auto Predict row.
    EXPECT_GT (pixelsDifferingFrom (snapshotOf (e), { 20, 394, 40, 22 }, palette::editorBackground), 30);

    // A double click returns the slider to 0, and the painted value follows at once.
    e.pitchSlider.setValue (5.0, juce::sendNotificationSync);
    doubleClick (e.pitchSlider);
    EXPECT_EQ (e.pitchSlider.getValue(), 0.0);
    EXPECT_TRUE (samePixels (snapshotOf (e), referencePitchValue ("0"), valueArea));
}

TEST (EditorControls, AutoPredictDisablesThePitchSliderButKeepsItsValue)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    holdToken (e, "a-token");
    e.updateControls();
    e.pitchSlider.setValue (-4.0, juce::sendNotificationSync);

    click (e.autoPredictButton);
    EXPECT_TRUE (e.autoPredictButton.getToggleState());
    EXPECT_FALSE (e.pitchSlider.isEnabled());
    EXPECT_EQ (e.pitchSlider.getValue(), -4.0);
    // The reference uses the ordinary label colour, so the value must not be greyed out along with
    // the slider.
    EXPECT_TRUE (samePixels (snapshotOf (e), referencePitchValue ("-4"), { 450, 394, 30, 22 }));

    click (e.autoPredictButton);
    EXPECT_FALSE (e.autoPredictButton.getToggleState());
    EXPECT_TRUE (e.pitchSlider.isEnabled());

    // The track keeps both: a new window shows them as they were left.
    click (e.autoPredictButton);
    // Auto Predict is on again at this point. The first window is gone after this call, so only
    // the new reference is used from here on.
    auto& reopened = scoped.reopen();
    EXPECT_TRUE (reopened.autoPredictButton.getToggleState());
    EXPECT_FALSE (reopened.pitchSlider.isEnabled());
    EXPECT_EQ (reopened.pitchSlider.getValue(), -4.0);
}

TEST (EditorControls, InfoButtonShowsAndHidesTheInformationScreenAboveEverything)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    holdToken (e, "a-token");
    e.updateControls();
    // getComponentAt finds nothing in a component that is not visible, so the hit tests below
    // depend on this.
    e.setVisible (true);
    e.pitchSlider.setValue (3.0);

    click (e.infoButton);
    EXPECT_TRUE (e.infoButton.getToggleState());
    EXPECT_TRUE (e.infoScreen.isVisible());
    EXPECT_EQ (e.infoScreen.getBounds(), e.getLocalBounds());

    // Children are held from back to front, so the last one is on top: first the button, then the
    // screen right beneath it.
    const auto count = e.getNumChildComponents();
    EXPECT_EQ (e.getChildComponent (count - 1), &e.infoButton) << "the toggle stays clickable above the screen";
    EXPECT_EQ (e.getChildComponent (count - 2), &e.infoScreen);
    EXPECT_EQ (e.getComponentAt (250, 400), &e.infoScreen) << "the screen takes the clicks meant for the controls";
    EXPECT_EQ (e.getComponentAt (480, 14), &e.infoButton);

    writeComponentPng (e, "editor-information-screen");

    click (e.infoButton);
    EXPECT_FALSE (e.infoButton.getToggleState());
    EXPECT_FALSE (e.infoScreen.isVisible());
    // With the screen hidden, the click reaches the slider again; a screen that was merely painted
    // away would still catch it.
    EXPECT_EQ (e.getComponentAt (250, 427), &e.pitchSlider);
    EXPECT_EQ (e.pitchSlider.getValue(), 3.0);
    EXPECT_TRUE (e.pitchSlider.isVisible());
}

TEST (EditorControls, FolderButtonCreatesAndRevealsTheResultFolderAlsoInTheTokenEntry)
{
    ScopedOpenRecorder opened;
    ScopedEditor scoped;
    auto& e = scoped.editor();
    ASSERT_TRUE (e.tokenLabel.isVisible());

    const auto folder = larkhelm::resultFolder();
    // Has to stop the test before the next line, which deletes the folder with all its contents.
    // Outside the sandbox that could be a user's own results.
    ASSERT_TRUE (folder.isAChildOf (sandboxHome()));
    folder.deleteRecursively();

    click (e.folderButton);
    EXPECT_TRUE (folder.isDirectory());

    const auto launches = opened.launches (1);
    ASSERT_EQ (launches.size(), 1);
    EXPECT_EQ (launches[0], folder.getFullPathName());

    // An existing folder is revealed as it is.
    folder.getChildFile ("kept.wav").replaceWithText ("x");
    // The recorder keeps adding up, so two launches are expected in all, and the kept file shows
    // that the folder was not made anew.
    click (e.folderButton);
    EXPECT_EQ (opened.launches (2).size(), 2);
    EXPECT_TRUE (folder.getChildFile ("kept.wav").existsAsFile());
    folder.deleteRecursively();
}

TEST (EditorControls, ClickHereOpensTheProfilePageOfTheService)
{
    ScopedOpenRecorder opened;
    ScopedEditor scoped;

    click (scoped.editor().getTokenButton);

    const auto launches = opened.launches (1);
    ASSERT_EQ (launches.size(), 1);
    // The path is appended without a separator, so the base address has to end in a slash.
    EXPECT_EQ (launches[0], larkhelm::webBaseUrl() + "dashboard/profile");
}
} // namespace

TEST (EditorControls, TheResultRowShowsTheNameOnlyWhileTheFileExists)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    e.resultFile = freshFolder ("results").getChildFile ("Take 1 (Tenor).wav");
    ASSERT_TRUE (e.resultFile.replaceWithText ("converted"));
    e.updateControls();
    ASSERT_TRUE (e.fileButton.isVisible());

    // The band: dark grey at a third of full strength over the background.
    const auto band = palette::editorBackground.overlaidWith (juce::Colour (0xFF555555).withAlpha ((juce::uint8) 0x54));
    // The middle of the row, x 166 to 331, between the page icon and the play icon. Only the name
    // is painted here, so any difference from the band colour is text.
    const juce::Rectangle<int> nameArea (166, 495, 166, 40);

    const auto withFile = snapshotOf (e);
    EXPECT_EQ (pixelsDifferingFrom (withFile, { 20, 495, 80, 40 }, band, 3), 0) << "band left of the page icon";
    EXPECT_EQ (pixelsDifferingFrom (withFile, { 400, 495, 80, 40 }, band, 3), 0) << "band right of the play icon";
    EXPECT_EQ (pixelsDifferingFrom (withFile, { 0, 495, 20, 40 }, palette::editorBackground, 3), 0) << "the band starts at 20";
    // The higher tolerance counts only pixels that stand out clearly from the band, so faint
    // rounding differences cannot pass for a name.
    EXPECT_GT (pixelsDifferingFrom (withFile, nameArea, band, 20), 50) << "the file name";

    // Deleted behind the editor's back: the row stays until the next refresh, the name goes.
    e.resultFile.deleteFile();
    // Deliberately no updateControls: the name must vanish because painting looks at the disk,
    // while button visibility waits for the refresh.
    e.repaint();
    const auto withoutFile = snapshotOf (e);
    EXPECT_TRUE (e.fileButton.isVisible());
    EXPECT_EQ (pixelsDifferingFrom (withoutFile, nameArea, band, 3), 0);
    EXPECT_EQ (pixelsDifferingFrom (withoutFile, { 20, 495, 80, 40 }, band, 3), 0);

    e.updateControls();
    EXPECT_FALSE (e.fileButton.isVisible());
    // The strip covers the full width and the last 50 rows, 490 to 539, so band, icons and name
    // must all be gone.
    EXPECT_EQ (pixelsDifferingFrom (snapshotOf (e), { 0, 490, 500, 50 }, palette::editorBackground, 3), 0);
}
