// The window with the keyboard alone: real key presses through the X server, on the
// window shown on the (virtual) screen, against the local service.

#include <gtest/gtest.h>

#include "catalogue/ServiceSession.h"
#include "editor/EditorFixtures.h"
#include "editor/RenderRig.h"
#include "editor/UiProbe.h"
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"
#include "look/Snapshot.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/ArtistRecords.h"
#include "service/net/ServiceConfig.h"
#include "service/storage/ResultFile.h"
#include "support/Alerts.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

using namespace larkhelm::test;
using Key = ui::RealInput::Key;

namespace
{
using Editor = LarkhelmProcessorEditor;
using Row = Editor::ArtistDropdown::ArtistMenuItem;

juce::Component* focused()
{
    return juce::Component::getCurrentlyFocusedComponent();
}

/** The control's member name, for messages about where the keyboard is. */
juce::String nameOf (Editor& e, juce::Component* c)
{
    const std::pair<const char*, juce::Component*> names[] = {
        { "folderButton", &e.folderButton },
        { "infoButton", &e.infoButton },
        { "tokenLabel", &e.tokenLabel },
        { "getTokenButton", &e.getTokenButton },
        { "artistDropdown", &e.artistDropdown },
        { "recordButton", &e.audioSelectRegion.takeControls.recordButton },
        { "audioSelectRegion", &e.audioSelectRegion },
        { "autoPredictButton", &e.autoPredictButton },
        { "pitchSlider", &e.pitchSlider },
        { "processButton", &e.processButton },
        { "cancelButton", &e.cancelButton },
        { "fileButton", &e.fileButton },
        { "playButton", &e.playButton },
        { "renderAgainButton", &e.renderAgainButton },
        { "buyCreditsLink", &e.infoScreen.buyCreditsLink },
        { "faqLink", &e.infoScreen.faqLink },
        { "privacyLink", &e.infoScreen.privacyLink },
        { "pricingLink", &e.infoScreen.pricingLink },
    };

    for (const auto& [name, component] : names)
        if (component == c || (c != nullptr && component->isParentOf (c)))
            return name;

    if (c == nullptr)
        return "nothing";

    if (c == &e)
        return "the window itself";

    if (dynamic_cast<Row*> (c) != nullptr || dynamic_cast<Row*> (c->getParentComponent()) != nullptr)
        return "a row of the artist popup";

    return "a " + juce::String (typeid (*c).name());
}

bool keyboardIsOn (juce::Component& control)
{
    return control.hasKeyboardFocus (true);
}

/** True once the look's outline stands around the control: JUCE lays it over the control,
    as its next sibling, once the focus change has gone round the desktop.
*/
bool outlineShownFor (juce::Component& control)
{
    auto* parent = control.getParentComponent();
    auto* next = parent != nullptr ? parent->getChildComponent (parent->getIndexOfChildComponent (&control) + 1) : nullptr;
    bool clicks = true, childClicks = true;

    if (next != nullptr)
        next->getInterceptsMouseClicks (clicks, childClicks);

    return next != nullptr && next->isVisible() && ! clicks && next->getBounds() != control.getBounds()
        && next->getBounds().contains (control.getBounds().getCentre());
}

/** The window as a user who has just clicked on it finds it: it has the keyboard itself. */
bool keyboardToWindow (Editor& e)
{
    e.grabKeyboardFocus();
    return runUntil ([&] { return e.getPeer() != nullptr && e.getPeer()->isFocused() && focused() == &e; }, 3000);
}

/** Presses Tab (Shift+Tab when back) the given number of times from the window itself. */
bool tabFromWindow (ui::RealInput& keys, Editor& e, int presses, bool back, juce::Component& expected)
{
    if (! keyboardToWindow (e))
        return false;

    for (int i = 0; i < presses; ++i)
        keys.press (Key::tab, back);

    // Once there, and outlined: the focus change has gone round before the next key.
    return runUntil ([&] { return keyboardIsOn (expected) && outlineShownFor (*focused()); }, 3000);
}

bool pressUntil (ui::RealInput& keys, Key key, const std::function<bool()>& happened)
{
    keys.press (key);
    return runUntil (happened, 3000);
}

/** Notes the Space presses that reach the window, before the window acts on them. */
struct KeysSeen final : juce::KeyListener
{
    explicit KeysSeen (juce::Component& w) : window (w) { window.addKeyListener (this); }
    ~KeysSeen() override { window.removeKeyListener (this); }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        spaces += key == juce::KeyPress (juce::KeyPress::spaceKey) ? 1 : 0;
        return false;
    }

    juce::Component& window;
    int spaces = 0;
};

/** Reads the clipboard once the click the key posted has been delivered. Reading it asks
    the X server who owns it, and Xlib keeps any event that arrives meanwhile in its own
    queue, where the window's event loop does not see it: so never before the key is in.
*/
bool clipboardHolds (const juce::String& text)
{
    return flushMessages() && juce::SystemClipboard::getTextFromClipboard() == text;
}

juce::Component* openFileDialog()
{
    return ui::findOnDesktop<juce::FileChooserDialogBox>();
}

/** The local service's catalogue, a chosen take and artist and a result in the result row,
    on a window on the screen that has the keyboard.
*/
struct KeyboardRig
{
    KeyboardRig() : rig (30.0) // a render started here runs until it is cancelled
    {
        auto& p = rig.scoped.processor();
        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);

        rig.choose (writeTake ("keys take.wav"), 2);
        result = freshFolder ("keyboard-result").getChildFile ("keys take (Alto).wav");
        EXPECT_TRUE (writeSine (result, AudioFileKind::wav, 48000.0, 1.0, 220.0));
        editor().resultFile = result;
        editor().updateControls();
        shown = ui::showWithKeyboard (editor());
    }

    ~KeyboardRig()
    {
        ui::dismissModalWindows();
        dismissAlerts();
    }

    Editor& editor() { return rig.editor(); }
    LarkhelmProcessor& processor() { return rig.scoped.processor(); }

    ScopedOpenRecorder opened;
    RenderRig rig;
    juce::File result;
    bool shown = false;
    ui::RealInput keys;
};

/** One control of the window and what its key does. */
struct KeyCase
{
    const char* name;
    juce::Component* control;
    Key key;
    std::function<bool()> happened;
    std::function<bool()> undo; // back as it was, by keys where a user would; true when done
};
} // namespace

TEST (EditorKeyboard, TabReachesEveryControlInReadingOrderAndItsKeyPressesIt)
{
    KeyboardRig k;
    ASSERT_TRUE (k.keys.isOpen()) << "no XTEST on the display";
    ASSERT_TRUE (k.shown) << "the window did not get the keyboard";
    auto& e = k.editor();
    auto& keys = k.keys;
    auto& recorder = k.processor().getTakeRecorder();
    const auto rows = [&e] { return e.artistDropdown.getPopupRows(); };
    KeysSeen seen (e);
    int spacesBefore = 0;
    const auto chosenArtist = e.artistDropdown.getSelectedArtistName();
    ASSERT_EQ (chosenArtist, "Alto");

    // Top to bottom, left to right; Return where a button's own key is enough, Space
    // where it needs the window's help, and the slider's arrows.
    const KeyCase cases[] = {
        { "folderButton", &e.folderButton, Key::space, [&] { return k.opened.launches (1).contains (larkhelm::resultFolder().getFullPathName()); }, {} },
        { "infoButton", &e.infoButton, Key::space, [&] { return e.infoScreen.isVisible(); },
          [&] { return pressUntil (keys, Key::space, [&] { return ! e.infoScreen.isVisible(); }); } },
        { "artistDropdown", &e.artistDropdown, Key::returnKey,
          [&] { return rows().size() == 5 && keyboardIsOn (*rows()[2]); },
          [&] { // Return chooses the row the popup opened on: the same artist, the keyboard back on the chooser
              return pressUntil (keys, Key::returnKey, [&] { return rows().isEmpty() && keyboardIsOn (e.artistDropdown); })
                  && e.artistDropdown.getSelectedArtistName() == chosenArtist;
          } },
        { "audioSelectRegion", &e.audioSelectRegion, Key::space,
          [&] { return openFileDialog() != nullptr && openFileDialog()->getName() == "Select Audio"; },
          [&] {
              auto* cancel = ui::findChild<juce::TextButton> (*openFileDialog(), [] (auto& b) { return b.getButtonText() == "Cancel"; });
              cancel->triggerClick();
              return runUntil ([] { return openFileDialog() == nullptr; }, 3000);
          } },
        { "recordButton", &e.audioSelectRegion.takeControls.recordButton, Key::space, [&] { return recorder.isActive(); },
          [&] { return pressUntil (keys, Key::space, [&] { return ! recorder.isActive(); }); } },
        { "autoPredictButton", &e.autoPredictButton, Key::returnKey,
          [&] { return e.autoPredictButton.getToggleState() && ! e.pitchSlider.isEnabled(); },
          [&] { return pressUntil (keys, Key::returnKey, [&] { return ! e.autoPredictButton.getToggleState(); }); } },
        { "pitchSlider", &e.pitchSlider, Key::right, [&] { return (int) e.pitchSlider.getValue() == 1 && e.document.getContents().pitch == 1; },
          [&] { return pressUntil (keys, Key::left, [&] { return (int) e.pitchSlider.getValue() == 0; }); } },
        { "processButton", &e.processButton, Key::returnKey,
          [&] { return e.isProcessing() && keyboardIsOn (e.cancelButton); },
          [&] { // Cancel has the keyboard while it runs; the result row gets it back after
              return pressUntil (keys, Key::space, [&] { return ! e.isProcessing() && keyboardIsOn (e.playButton); });
          } },
        { "rendersButton", &e.rendersButton, Key::space, [&] { return e.rendersList.isVisible(); },
          [&] { return pressUntil (keys, Key::escape, [&] { return ! e.rendersList.isVisible(); }); } },
        { "fileButton", &e.fileButton, Key::space, [&] { return seen.spaces > spacesBefore && clipboardHolds (k.result.getFullPathName()); }, {} },
        { "playButton", &e.playButton, Key::returnKey, [&] { return k.processor().getPreviewFile() == k.result; },
          [&] { return pressUntil (keys, Key::space, [&] { return k.processor().getPreviewFile() == juce::File(); }); } },
    };

    int presses = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ++presses;
        ASSERT_TRUE (tabFromWindow (keys, e, presses, false, *c.control))
            << presses << " Tab presses reached " << nameOf (e, focused());
        // Asked each time: the result row and the renders button show once a render ended.
        const auto order = e.reachableControls();
        ASSERT_GE (order.size(), (size_t) presses);
        EXPECT_EQ (order[(size_t) presses - 1], c.control);
        spacesBefore = seen.spaces;
        EXPECT_TRUE (pressUntil (keys, c.key, c.happened)) << "the keyboard is on " << nameOf (e, focused());

        if (c.undo != nullptr)
        {
            ASSERT_TRUE (c.undo());
        }

        dismissAlerts();
    }

    EXPECT_EQ (e.reachableControls().size(), std::size (cases)) << "every control of the main view, no more";

    // Past the last control Tab goes round to the first; Shift+Tab goes back through all.
    ASSERT_TRUE (tabFromWindow (keys, e, presses + 1, false, e.folderButton)) << nameOf (e, focused());
    ASSERT_TRUE (tabFromWindow (keys, e, 1, true, e.playButton)) << "Shift+Tab from the window: " << nameOf (e, focused());

    for (auto i = (int) std::size (cases) - 2; i >= 0; --i)
    {
        keys.press (Key::tab, true);
        EXPECT_TRUE (runUntil ([&] { return keyboardIsOn (*cases[i].control); }, 3000))
            << "Shift+Tab to " << cases[i].name << " reached " << nameOf (e, focused());
    }
}

TEST (EditorKeyboard, TheTokenEntryAndTheInformationScreenGoByTheKeyboardToo)
{
    ScopedOpenRecorder opened;
    ScopedDevService service;
    ScopedEditor scoped;
    auto& e = scoped.editor();
    ui::RealInput keys;
    ASSERT_TRUE (keys.isOpen());
    ASSERT_TRUE (runUntil ([&] { return e.tokenLabel.isVisible(); }, 5000));
    ASSERT_TRUE (ui::showWithKeyboard (e));

    // The token entry: the two corner buttons, the field and the button under it.
    ASSERT_TRUE (tabFromWindow (keys, e, 4, false, e.getTokenButton)) << nameOf (e, focused());
    EXPECT_TRUE (pressUntil (keys, Key::returnKey, [&] { return opened.launches (1).contains (larkhelm::webBaseUrl() + "dashboard/profile"); }));

    // Shift+Tab back onto the field opens it for typing, as Tab onto it does.
    keys.press (Key::tab, true);
    ASSERT_TRUE (runUntil ([&] { return e.tokenLabel.isBeingEdited() && keyboardIsOn (e.tokenLabel); }, 3000)) << nameOf (e, focused());
    keys.press (Key::escape);
    ASSERT_TRUE (runUntil ([&] { return ! e.tokenLabel.isBeingEdited(); }, 3000));
    EXPECT_EQ (focused(), &e.tokenLabel) << "Escape leaves the keyboard on the field";

    // The information screen: its toggle, then its four links; Tab goes round them alone.
    ASSERT_TRUE (tabFromWindow (keys, e, 2, false, e.infoButton)) << nameOf (e, focused());
    ASSERT_TRUE (pressUntil (keys, Key::space, [&] { return e.infoScreen.isVisible(); }));

    const std::pair<juce::HyperlinkButton*, const char*> links[] = {
        { &e.infoScreen.buyCreditsLink, "pricing" },
        { &e.infoScreen.faqLink, "faq" },
        { &e.infoScreen.privacyLink, "privacy-policy" },
        { &e.infoScreen.pricingLink, "pricing-policy" },
    };

    for (const auto& [link, page] : links)
    {
        keys.press (Key::tab);
        ASSERT_TRUE (runUntil ([&, l = link] { return keyboardIsOn (*l); }, 3000)) << page << ": " << nameOf (e, focused());
        const auto before = opened.launches (0).size();
        keys.press (Key::returnKey);
        EXPECT_TRUE (runUntil ([&, p = page] { return opened.launches (before + 1).contains (larkhelm::webBaseUrl() + p); }, 3000)) << page;
    }

    keys.press (Key::tab);
    EXPECT_TRUE (runUntil ([&] { return keyboardIsOn (e.infoButton); }, 3000)) << "round to the toggle: " << nameOf (e, focused());
    keys.press (Key::tab, true);
    EXPECT_TRUE (runUntil ([&] { return keyboardIsOn (e.infoScreen.pricingLink); }, 3000)) << nameOf (e, focused());
    keys.press (Key::tab);
    ASSERT_TRUE (runUntil ([&] { return keyboardIsOn (e.infoButton); }, 3000));
    ASSERT_TRUE (pressUntil (keys, Key::space, [&] { return ! e.infoScreen.isVisible(); }));
    EXPECT_TRUE (keyboardIsOn (e.infoButton)) << "the toggle keeps the keyboard";

    // A token typed into the field and committed with Return; once the service has taken
    // it the field goes, and the keyboard goes on to the artists.
    keys.press (Key::tab);
    ASSERT_TRUE (runUntil ([&] { return e.tokenLabel.isBeingEdited(); }, 3000)) << nameOf (e, focused());
    keys.type (service.token());
    keys.press (Key::returnKey);
    ASSERT_TRUE (runUntil ([&] { return e.artistDropdown.isShowing() && ! e.tokenLabel.isVisible(); }, 10000));
    EXPECT_EQ (e.session.getToken(), service.token());
    EXPECT_TRUE (runUntil ([&] { return keyboardIsOn (e.artistDropdown); }, 3000)) << nameOf (e, focused());
}

TEST (EditorKeyboard, TheArtistPopupMovesWithTheArrowKeysAndScrollsToTheRowInFocus)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    holdToken (e, "a-token");
    juce::StringArray names;

    for (int i = 0; i < 30; ++i)
        names.add ("Artist " + juce::String (i));

    giveCatalogue (e, names);
    e.updateControls();
    ui::RealInput keys;
    ASSERT_TRUE (keys.isOpen());
    ASSERT_TRUE (ui::showWithKeyboard (e));

    auto& dropdown = e.artistDropdown;
    const auto rows = [&] { return dropdown.getPopupRows(); };
    const auto focusedRow = [&] { return rows().indexOf (dynamic_cast<Row*> (focused())); };

    // Down opens it; nothing chosen yet, so the keyboard is on the first row.
    ASSERT_TRUE (tabFromWindow (keys, e, 3, false, dropdown)) << nameOf (e, focused());
    ASSERT_TRUE (pressUntil (keys, Key::down, [&] { return rows().size() == 30 && focusedRow() == 0; })) << nameOf (e, focused());

    // Twelve rows down lies beyond the popup's visible part: it scrolls there.
    for (int i = 0; i < 12; ++i)
        keys.press (Key::down);

    ASSERT_TRUE (runUntil ([&] { return focusedRow() == 12; }, 3000)) << "row " << focusedRow();
    auto* row = rows()[12];
    auto* menu = row->getParentComponent()->getParentComponent();
    const auto rowInMenu = menu->getLocalArea (row, row->getLocalBounds());
    EXPECT_TRUE (menu->getLocalBounds().contains (rowInMenu.getCentre())) << rowInMenu.toString() << " in " << menu->getLocalBounds().toString();

    // The focused row lights up as the one under the mouse does.
    const auto lit = snapshotOf (*row).getPixelAt (4, 4);
    const auto unlit = snapshotOf (*rows()[11]).getPixelAt (4, 4);
    EXPECT_NE (lit, unlit);

    ASSERT_TRUE (pressUntil (keys, Key::up, [&] { return focusedRow() == 11; }));

    // Return chooses it and gives the keyboard back to the chooser.
    ASSERT_TRUE (pressUntil (keys, Key::returnKey, [&] { return rows().isEmpty(); }));
    EXPECT_EQ (dropdown.getSelectedArtistName(), "Artist 11");
    EXPECT_TRUE (runUntil ([&] { return keyboardIsOn (dropdown); }, 3000)) << nameOf (e, focused());

    // Space opens it again on the chosen row; Tab goes to that row's play button and back.
    ASSERT_TRUE (pressUntil (keys, Key::space, [&] { return focusedRow() == 11; })) << nameOf (e, focused());
    keys.press (Key::tab);
    ASSERT_TRUE (runUntil ([&] { return ! rows().isEmpty() && rows()[11]->playButton.hasKeyboardFocus (false); }, 3000)) << nameOf (e, focused());
    keys.press (Key::tab, true);
    ASSERT_TRUE (runUntil ([&] { return focusedRow() == 11; }, 3000));

    // Escape closes it (a dismissed popup clears the choice); the chooser has the keyboard.
    ASSERT_TRUE (pressUntil (keys, Key::escape, [&] { return rows().isEmpty(); }));
    EXPECT_EQ (dropdown.getSelectedArtistName(), juce::String());
    EXPECT_TRUE (runUntil ([&] { return keyboardIsOn (dropdown); }, 3000));

    // Opened by a click, no row has the keyboard until an arrow key gives it one.
    keys.clickAt (dropdown.getScreenBounds().getCentre());
    ASSERT_TRUE (runUntil ([&] { return rows().size() == 30; }, 3000));
    EXPECT_EQ (focusedRow(), -1);
    ASSERT_TRUE (pressUntil (keys, Key::down, [&] { return focusedRow() == 0; })) << nameOf (e, focused());
    ASSERT_TRUE (pressUntil (keys, Key::down, [&] { return focusedRow() == 1; }));

    // Space on a row marks it and keeps the popup open; Return chooses it alone.
    ASSERT_TRUE (pressUntil (keys, Key::space, [&] { return scoped.processor().getDocument().getContents().markedArtistIds.size() == 1; }));
    EXPECT_FALSE (rows().isEmpty());
    ASSERT_TRUE (pressUntil (keys, Key::returnKey, [&] { return rows().isEmpty(); }));
    EXPECT_EQ (dropdown.getSelectedArtistName(), "Artist 1");
    EXPECT_TRUE (scoped.processor().getDocument().getContents().markedArtistIds.empty());
    keys.moveTo ({ 900, 900 }); // off the window, for the tests after this one
}

TEST (EditorKeyboard, TheLookOutlinesTheControlWithTheKeyboardAndAClickMovesNoFocus)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    holdToken (e, "a-token");
    e.updateControls();
    ui::RealInput keys;
    ASSERT_TRUE (keys.isOpen());
    ASSERT_TRUE (ui::showWithKeyboard (e));

    // The ring just outside the control, where the outline is drawn.
    const auto ringPixels = [&] (juce::Component& control) {
        const auto image = snapshotOf (e);
        const auto bounds = e.getLocalArea (&control, control.getLocalBounds());
        const auto gap = LH_LookAndFeel::focusOutlineGap;
        // Near enough to tell the outline's lavender from the button texts' darker one.
        return pixelsNear (image, bounds.expanded (gap), palette::textLavender, 25)
             - pixelsNear (image, bounds, palette::textLavender, 25);
    };

    const auto perimeter = 2 * (e.autoPredictButton.getWidth() + e.autoPredictButton.getHeight());
    EXPECT_LT (ringPixels (e.autoPredictButton), perimeter / 10) << "no outline while the window itself has the keyboard";

    // Folder, info, chooser, region, Record, Auto Predict.
    ASSERT_TRUE (tabFromWindow (keys, e, 6, false, e.autoPredictButton)) << nameOf (e, focused());
    ASSERT_TRUE (runUntil ([&] { return ringPixels (e.autoPredictButton) > perimeter; }, 3000))
        << "outline pixels: " << ringPixels (e.autoPredictButton);
    writeComponentPng (e, "editor-keyboard-focus");

    // It follows the keyboard to the next control.
    keys.press (Key::tab);
    ASSERT_TRUE (runUntil ([&] { return keyboardIsOn (e.pitchSlider); }, 3000));
    EXPECT_TRUE (runUntil ([&] { return ringPixels (e.autoPredictButton) < perimeter / 10; }, 3000));

    // A click with the mouse presses the button and leaves the keyboard where it was.
    ASSERT_TRUE (keyboardToWindow (e));
    ASSERT_TRUE (runUntil ([&] { return ringPixels (e.pitchSlider) < perimeter / 10; }, 3000));
    keys.clickAt (e.autoPredictButton.getScreenBounds().getCentre());
    ASSERT_TRUE (runUntil ([&] { return e.autoPredictButton.getToggleState(); }, 3000));
    EXPECT_EQ (focused(), &e);
    EXPECT_LT (ringPixels (e.autoPredictButton), perimeter / 10);
    keys.moveTo ({ 900, 900 });
}

TEST (EditorKeyboard, SpaceOnThePageIconCopiesTheResultsPathWhereADragNeedsTheMouse)
{
    ScopedEditor scoped;
    auto& e = scoped.editor();
    const auto result = freshFolder ("keys-copy").getChildFile ("Take 1 (Tenor).wav");
    ASSERT_TRUE (writeSine (result, AudioFileKind::wav, 48000.0, 0.5, 220.0));
    e.resultFile = result;
    e.updateControls();
    ui::RealInput keys;
    ASSERT_TRUE (keys.isOpen());
    ASSERT_TRUE (ui::showWithKeyboard (e));
    juce::SystemClipboard::copyTextToClipboard ("before");

    // The token entry with a result: folder, info, the field, its button, then the row.
    ASSERT_TRUE (tabFromWindow (keys, e, 5, false, e.fileButton)) << nameOf (e, focused());
    KeysSeen seen (e);
    EXPECT_TRUE (pressUntil (keys, Key::space, [&] { return seen.spaces > 0 && clipboardHolds (result.getFullPathName()); }))
        << juce::SystemClipboard::getTextFromClipboard();
}
