/*
 * Pins down how a newly built editor looks: the place and stacking of its children, their texts,
 * colours and behaviour, the icons' shapes, and what is drawn before a token is held. Each test
 * builds its own ScopedEditor and reads the controls directly; the last one also draws the window
 * and counts pixels that differ from the background. A hand-kept table of names turns component
 * pointers into text, so that failures are readable and whole child lists can be compared as one
 * string.
 */
#include <gtest/gtest.h>

#include "editor/EditorFixtures.h"
#include "catalogue/ServiceSession.h"
#include "look/Palette.h"
#include "look/Snapshot.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"

using namespace larkhelm::test;

namespace
{
using Editor = LarkhelmProcessorEditor;

struct NamedChild
{
    const char* name;
    juce::Component* component;
};

// Kept by hand, in no particular order. A child added to the editor has to be added here too, or
// it turns up as "unknown child" in the comparisons below.
std::vector<NamedChild> namedChildren (Editor& e)
{
    return { { "tokenLabel", &e.tokenLabel }, { "getTokenButton", &e.getTokenButton }, { "infoScreen", &e.infoScreen }, { "infoButton", &e.infoButton }, { "folderButton", &e.folderButton }, { "audioSelectRegion", &e.audioSelectRegion }, { "autoPredictButton", &e.autoPredictButton }, { "pitchSlider", &e.pitchSlider }, { "processButton", &e.processButton }, { "artistDropdown", &e.artistDropdown }, { "fileButton", &e.fileButton }, { "playButton", &e.playButton }, { "tokenStatus", &e.tokenStatus }, { "tokenCheck", &e.tokenCheck }, { "serviceStatus", &e.serviceStatus }, { "busyShield", &e.busyShield }, { "cancelButton", &e.cancelButton }, { "resultWaveform", &e.resultWaveform }, { "renderAgainButton", &e.renderAgainButton }, { "rendersButton", &e.rendersButton }, { "rendersList", &e.rendersList } };
}

// Matches by address, so only the editor's direct children listed above are found; a control
// nested inside one of them is not.
juce::String nameOf (Editor& e, juce::Component* c)
{
    for (auto& child : namedChildren (e))
        if (child.component == c)
            return child.name;

    return "unknown child";
}

// Asks for the component's own visible flag, not whether it is showing on a screen, so the window
// need not be open. The names come in stacking order, back to front, and a caller comparing the
// joined string checks that order as well.
juce::StringArray visibleChildren (Editor& e)
{
    juce::StringArray names;

    for (auto* child : e.getChildren())
        if (child->isVisible())
            names.add (nameOf (e, child));

    return names;
}

// Gives null both for a null drawable and for one that is not a single path, such as a composite,
// which is why the callers assert on the result before using it.
juce::DrawablePath* pathOf (juce::Drawable* drawable)
{
    return dynamic_cast<juce::DrawablePath*> (drawable);
}
} // namespace

TEST (EditorLayout, EveryChildSitsWhereTheFixedLayoutPutsIt)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();

    // The rectangles below are absolute pixels in this 500 by 540 window; another size would shift
    // what they mean, so it is checked first.
    EXPECT_EQ (e.getWidth(), 500);
    EXPECT_EQ (e.getHeight(), 540);
    EXPECT_FALSE (e.isResizable());

    // Given as x, y, width, height. Hidden children are laid out too, so places may overlap:
    // renderAgainButton spans x 350 to 470 and covers playButton's 360 to 390. In the result row
    // the page icon ends at 140, the waveform runs from 148 to 352 and the play button starts at
    // 360, leaving 8 px on both sides of the waveform. infoScreen has no entry; only its
    // visibility is checked, further down.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> expected {
        { &e.tokenLabel, { 125, 260, 250, 30 } },
        { &e.getTokenButton, { 125, 310, 250, 30 } },
        { &e.artistDropdown, { 20, 110, 460, 45 } },
        { &e.audioSelectRegion, { 20, 159, 460, 135 } },
        { &e.autoPredictButton, { 60, 394, 125, 22 } },
        { &e.pitchSlider, { 18, 416, 464, 22 } },
        { &e.processButton, { 20, 442, 460, 45 } },
        { &e.fileButton, { 110, 500, 30, 30 } },
        { &e.playButton, { 360, 500, 30, 30 } },
        { &e.resultWaveform, { 148, 500, 204, 30 } },
        { &e.infoButton, { 470, 3, 22, 22 } },
        { &e.folderButton, { 445, 4, 20, 20 } },
        { &e.tokenStatus, { 0, 380, 500, 20 } },
        { &e.tokenCheck, { 125, 260, 250, 30 } },
        { &e.serviceStatus, { 20, 92, 460, 16 } },
        { &e.busyShield, { 0, 0, 500, 540 } },
        { &e.cancelButton, { 200, 300, 100, 30 } },
        { &e.renderAgainButton, { 350, 500, 120, 30 } },
        { &e.rendersButton, { 25, 500, 80, 30 } },
        { &e.rendersList, { 0, 0, 500, 540 } },
    };

    for (const auto& [child, bounds] : expected)
        EXPECT_EQ (child->getBounds(), bounds) << nameOf (e, child);

    // Back to front; the result's waveform lies under everything, and the result row's
    // buttons were brought forward when laid out.
    juce::StringArray order;
    for (auto* child : e.getChildren())
        order.add (nameOf (e, child));

    // One string fixes the order and the number of children together. Order matters where children
    // overlap: busyShield fills the window, and cancelButton comes after it, so Cancel stays in
    // front of the shield.
    EXPECT_EQ (order.joinIntoString (", "),
               "resultWaveform, tokenLabel, getTokenButton, infoScreen, infoButton, folderButton, renderAgainButton, rendersButton, rendersList, audioSelectRegion, "
               "autoPredictButton, pitchSlider, processButton, artistDropdown, tokenStatus, tokenCheck, serviceStatus, busyShield, "
               "cancelButton, fileButton, playButton");

    EXPECT_EQ (e.tooltipWindow.getWindow(), nullptr) << "made only while the mouse is over the window";
    EXPECT_FALSE (e.infoScreen.isVisible());
    EXPECT_FALSE (e.rendersList.isVisible());
}

TEST (EditorLayout, ControlsCarryTheirTextsBehaviourAndColours)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();

    EXPECT_EQ (e.tokenLabel.getText(), "token");
    // One click opens the field for typing, and losing the keyboard keeps the typed text instead
    // of throwing it away.
    EXPECT_TRUE (e.tokenLabel.isEditableOnSingleClick());
    EXPECT_FALSE (e.tokenLabel.isEditableOnDoubleClick());
    EXPECT_FALSE (e.tokenLabel.doesLossOfFocusDiscardChanges());
    EXPECT_EQ (e.tokenLabel.findColour (juce::Label::textColourId), palette::labelLavender);
    EXPECT_EQ (e.tokenLabel.findColour (juce::Label::outlineColourId), palette::labelLavender);

    EXPECT_EQ (e.getTokenButton.getName(), "Click here");
    EXPECT_EQ (e.getTokenButton.getButtonText(), "Click here");
    // The expected colour is worked out from the palette entry as the test runs, so a change to
    // textLavender carries over. Brightness stops at its maximum, so doubling it cannot overflow.
    EXPECT_EQ (e.getTokenButton.findColour (juce::TextButton::textColourOffId),
               palette::textLavender.withMultipliedBrightness (2.0f));
    EXPECT_EQ (e.getTokenButton.findColour (juce::TextButton::buttonColourId), palette::faintLavender);

    EXPECT_EQ (e.infoButton.getButtonText(), "i");
    EXPECT_TRUE (e.infoButton.getClickingTogglesState());
    EXPECT_FALSE (e.infoButton.getToggleState());
    // JUCE colours are written alpha first: 0x54 is 84 of 255, so this is black at about a third
    // opacity and the background shows through.
    EXPECT_EQ (e.infoButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0x54000000));
    EXPECT_EQ (e.infoButton.findColour (juce::TextButton::buttonOnColourId), palette::accentMagenta);
    EXPECT_EQ (e.infoButton.findColour (juce::TextButton::textColourOffId), palette::labelLavender);
    EXPECT_EQ (e.infoButton.findColour (juce::TextButton::textColourOnId), juce::Colours::white);

    EXPECT_EQ (e.autoPredictButton.getButtonText(), "Auto Predict");
    EXPECT_TRUE (e.autoPredictButton.getClickingTogglesState());
    EXPECT_EQ (e.autoPredictButton.findColour (juce::TextButton::buttonColourId), palette::trackViolet);
    EXPECT_EQ (e.autoPredictButton.findColour (juce::TextButton::buttonOnColourId), palette::accentMagenta);
    EXPECT_EQ (e.autoPredictButton.findColour (juce::TextButton::textColourOffId), palette::labelLavender);
    EXPECT_EQ (e.autoPredictButton.findColour (juce::TextButton::textColourOnId), juce::Colours::black);

    EXPECT_EQ (e.processButton.getButtonText(), "Process Audio");
    EXPECT_EQ (e.processButton.findColour (juce::TextButton::buttonColourId), palette::accentMagenta);
    // The on colours equal the off colours, so the button would look the same in either toggle
    // state.
    EXPECT_EQ (e.processButton.findColour (juce::TextButton::buttonOnColourId), palette::accentMagenta);
    EXPECT_EQ (e.processButton.findColour (juce::TextButton::textColourOffId), palette::textLavender);
    EXPECT_EQ (e.processButton.findColour (juce::TextButton::textColourOnId), palette::textLavender);

    EXPECT_EQ (e.pitchSlider.getSliderStyle(), juce::Slider::LinearHorizontal);
    // From -12 to 12 in steps of 1 gives 25 positions with 0 in the middle. These are whole
    // numbers that a double holds exactly, so comparing without a tolerance is sound.
    EXPECT_EQ (e.pitchSlider.getMinimum(), -12.0);
    EXPECT_EQ (e.pitchSlider.getMaximum(), 12.0);
    EXPECT_EQ (e.pitchSlider.getInterval(), 1.0);
    EXPECT_EQ (e.pitchSlider.getValue(), 0.0);
    EXPECT_EQ (e.pitchSlider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (e.pitchSlider.getDoubleClickReturnValue(), 0.0);
    EXPECT_TRUE (e.pitchSlider.isDoubleClickReturnEnabled());
    EXPECT_EQ (e.pitchSlider.findColour (juce::Slider::trackColourId), palette::trackViolet);
    EXPECT_EQ (e.pitchSlider.findColour (juce::Slider::backgroundColourId), palette::trackViolet);
    EXPECT_EQ (e.pitchSlider.findColour (juce::Slider::thumbColourId), palette::accentMagenta);

    const juce::MouseCursor hand (juce::MouseCursor::DraggingHandCursor);
    EXPECT_TRUE (e.fileButton.getMouseCursor() == hand);
    EXPECT_TRUE (e.audioSelectRegion.getMouseCursor() == hand);

    EXPECT_EQ (e.fileButton.getName(), "file");
    EXPECT_EQ (e.folderButton.getName(), "folder");
    EXPECT_EQ (e.playButton.getName(), "play");

    for (auto* button : { &e.fileButton, &e.folderButton, &e.playButton })
        EXPECT_EQ (button->getStyle(), juce::DrawableButton::ImageFitted) << button->getName();

    // The font asked for names no family, so the name that comes back is the default look's own
    // choice, here for the bold style.
    EXPECT_EQ (dynamic_cast<juce::LookAndFeel_V4*> (&juce::LookAndFeel::getDefaultLookAndFeel())
                   ->getTypefaceForFont (juce::FontOptions (12.0f, juce::Font::bold))
                   ->getName(),
               "Inter")
        << "the editor installs the embedded typeface for every text";
}

TEST (EditorLayout, EachIconButtonShowsItsOwnIcon)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();

    auto* page = pathOf (e.fileButton.getNormalImage());
    ASSERT_NE (page, nullptr);
    // The fold's hairline adds a sliver of its thickness to the page's 10 by 12 units.
    const auto pageBounds = page->getPath().getBounds();
    EXPECT_NEAR (pageBounds.getX(), 0.0f, 0.001f);
    EXPECT_NEAR (pageBounds.getY(), 0.0f, 0.001f);
    EXPECT_NEAR (pageBounds.getRight(), 10.0f, 0.001f);
    EXPECT_NEAR (pageBounds.getBottom(), 12.0f, 0.001f);
    EXPECT_EQ (page->getStrokeType().getStrokeThickness(), 1.0f);
    EXPECT_EQ (page->getStrokeFill().colour, juce::Colours::white);
    EXPECT_EQ (page->getFill().colour, palette::clearColour);
    // JUCE hands back the normal image when no hover or pressed image was set, so getting the same
    // pointer shows that none was.
    EXPECT_EQ (e.fileButton.getOverImage(), page) << "no image of its own for hovering";
    EXPECT_EQ (e.fileButton.getDownImage(), page) << "no image of its own for pressing";

    auto* folder = pathOf (e.folderButton.getNormalImage());
    ASSERT_NE (folder, nullptr);
    EXPECT_EQ (folder->getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 20.0f));
    EXPECT_EQ (folder->getStrokeType().getStrokeThickness(), 1.5f);
    EXPECT_EQ (folder->getStrokeFill().colour, palette::labelLavender);
    EXPECT_EQ (folder->getFill().colour, palette::clearColour);

    auto* play = pathOf (e.playButton.getNormalImage());
    ASSERT_NE (play, nullptr);

    // The disabled variant is the drawable the button shows once it is disabled.
    e.playButton.setEnabled (false);
    // DrawableButton has no getter for its disabled image, but it holds the image it currently
    // shows as a child component. Disabling the button swaps that child, so this has to be read
    // before the button is enabled again.
    auto* playDisabled = e.playButton.getNumChildComponents() > 0 ? pathOf (dynamic_cast<juce::Drawable*> (e.playButton.getChildComponent (0)))
                                                                  : nullptr;
    ASSERT_NE (playDisabled, nullptr);
    EXPECT_NE (playDisabled, play);
    // Without a disabled image JUCE would show the normal one faded. A different pointer at full
    // alpha therefore proves that the button has a drawable of its own for this state.
    EXPECT_EQ (playDisabled->getAlpha(), 1.0f);
    EXPECT_EQ (play->getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 35.0f, 40.0f));
    EXPECT_EQ (play->getStrokeType().getStrokeThickness(), 3.0f);
    EXPECT_EQ (play->getStrokeFill().colour, juce::Colour (0xFFC000C0));
    // The leading 0x80 makes this fill half transparent. The disabled fill below has the same red,
    // green and blue but is fully opaque, so the two differ in alpha alone.
    EXPECT_EQ (play->getFill().colour, juce::Colour (0x80800080));
    EXPECT_EQ (playDisabled->getStrokeFill().colour, juce::Colour (0xFFFF00FF));
    EXPECT_EQ (playDisabled->getFill().colour, juce::Colour (0xFF800080));
    EXPECT_EQ (e.playButton.getOverImage(), play);
    EXPECT_EQ (e.playButton.getDownImage(), play);
    e.playButton.setEnabled (true);
}

TEST (EditorLayout, AFreshStartShowsOnlyTheTokenEntry)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();

    EXPECT_TRUE (e.session.getToken().isEmpty());
    // The order is the stacking order from the layout test with the hidden children left out, so
    // restacking these four fails here as well.
    EXPECT_EQ (visibleChildren (e).joinIntoString (", "), "tokenLabel, getTokenButton, infoButton, folderButton");
    EXPECT_FALSE (e.session.getDownloader().isThreadRunning());

    // The snapshot is taken at scale 1, so pixel positions equal layout coordinates. Text is
    // checked by counting differing pixels, not against a stored picture, so small changes in
    // glyph rendering do not matter.
    const auto image = snapshotOf (e);
    const auto background = palette::editorBackground;

    // The caption sits in its 15 px strip above the label, the hint below the button.
    EXPECT_GT (pixelsDifferingFrom (image, { 125, 240, 250, 15 }, background), 50);
    // This strip ends at y 240, where the caption's strip begins, so a caption drawn too high or
    // over two lines would leave pixels here.
    EXPECT_EQ (pixelsDifferingFrom (image, { 0, 225, 500, 15 }, background), 0) << "nothing above the caption";
    EXPECT_GT (pixelsDifferingFrom (image, { 125, 345, 250, 30 }, background), 50) << "the two-line hint";

    // The 427 x 75 wordmark is shrunk to the box's full 350 px width, centred vertically.
    const auto wordmark = inkBounds (image, { 0, 0, 440, 105 }, background);
    // The box is centred in the window: (500 - 350) / 2 = 75 on the left and 425 on the right. The
    // scale is 350 / 427, about 0.82, which makes the height 75 * 0.82, about 61.5, hence the
    // limit of 62. The searched area stops at x 440 to keep out the folder button, which starts at
    // 445.
    EXPECT_NEAR (wordmark.getX(), 75, 2);
    EXPECT_NEAR (wordmark.getRight(), 425, 2);
    EXPECT_NEAR (wordmark.getCentreY(), 55, 2);
    EXPECT_LE (wordmark.getHeight(), 62);

    // The main controls' texts are not drawn (left of the button, where the hints start).
    EXPECT_EQ (pixelsDifferingFrom (image, { 20, 304, 100, 40 }, background), 0);
    // This is the 40 px to the left of autoPredictButton, which starts at x 60, over the height of
    // that button's row.
    EXPECT_EQ (pixelsDifferingFrom (image, { 20, 394, 40, 22 }, background), 0);

    writeComponentPng (e, "editor-token-entry");
}
