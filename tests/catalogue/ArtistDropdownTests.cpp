/*
 * Opens the artist chooser and its popup in a real desktop window and checks the rows, pictures,
 * previews, marks and the resulting choice. Records go from makeRecord through replaceCatalogue
 * into the tree the dropdown was built with, and cachedArtists puts matching pictures and clips
 * into the cache, so the tests need no service. A press opens the menu at once, but its result
 * arrives through the message loop, so tests wait with runUntil before they look. Painting is what
 * asks for a picture, so a thumbnail is checked after a paint.
 */
#include "catalogue/AssetPaths.h"
#include "service/storage/SettingsStore.h"
#include "catalogue/PictureFixtures.h"
#include "service/api/CatalogueIds.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "editor/UiProbe.h"
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"
#include "look/ScopedDefaultLookAndFeel.h"
#include "look/Snapshot.h"
#include "processor/LarkhelmProcessor.h"
#include "support/Pixels.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

using namespace larkhelm::test;
using namespace larkhelm::test::ui;
using Dropdown = LarkhelmProcessorEditor::ArtistDropdown;
using Row = Dropdown::ArtistMenuItem;

namespace
{
// The model ID is "m-" plus the name, so a test can write down the ID of an artist it knows by
// name: Artist B is m-Artist B. Choices and marks are checked by these IDs.
juce::ValueTree makeRecord (const juce::String& name, const juce::String& picture, const juce::String& clip, const juce::String& bio)
{
    juce::ValueTree record ("object");
    record.setProperty (ids::artistName, name, nullptr);
    record.setProperty (ids::imageThumbnail, picture, nullptr);
    record.setProperty (ids::audioPreviewUrl, clip, nullptr);
    record.setProperty (ids::bio, bio, nullptr);
    record.setProperty (ids::modelId, "m-" + name, nullptr);
    return record;
}

/** Puts records into a catalogue the way a fetch does: a fresh tree copied in. */
void replaceCatalogue (juce::ValueTree& catalogue, const juce::Array<juce::ValueTree>& records)
{
    // The catalogue is a root with one list below it, so the record of row i is catalogue.getChild
    // (0).getChild (i).
    juce::ValueTree answer ("online_models");
    juce::ValueTree list (ids::models);

    // A tree node can have one parent. Tests put the same records in again in another order, so
    // copies are added and the originals stay free.
    for (const auto& r : records)
        list.appendChild (r.createCopy(), nullptr);

    answer.appendChild (list, nullptr);
    // Copying into the existing tree keeps its node, so whoever holds that node sees the new
    // content.
    catalogue.copyPropertiesAndChildrenFrom (answer, nullptr);
}

// Brings a popup, a row inside it and the chooser to the coordinates of their top-level component,
// where their positions can be compared directly.
juce::Rectangle<int> boundsInWindow (juce::Component& c)
{
    return c.getTopLevelComponent()->getLocalArea (&c, c.getLocalBounds());
}

// The default look and feel is asked at the time of the call, so the border depends on the
// ScopedDefaultLookAndFeel in force just then.
int menuBorder()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuBorderSizeWithOptions (juce::PopupMenu::Options());
}

// JUCE gives its menu components the name "menu". Invisible ones are passed over, and null means
// that no popup is showing in this window.
juce::Component* findMenu (juce::Component& window)
{
    return findChild<juce::Component> (window, [] (juce::Component& c) { return c.getName() == "menu" && c.isVisible(); });
}

// The order of the members matters. The dropdown is built from the catalogue and the processor and
// is therefore destroyed before them. The change counter is destroyed before the dropdown, which
// is why TearDown takes it off the listeners first.
class ArtistDropdownTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ignoreXErrors();
        cache = larkhelm::assetCacheFolder (processor.getSettings());
        window.setSize (500, 540);
        window.addAndMakeVisible (dropdown);
        // The chooser covers x 20 to 480 and y 110 to 155 of the window. The pixel positions in
        // the tests below count on its size of 460 by 45.
        dropdown.setBounds (20, 110, 460, 45);
        window.setTopLeftPosition (30, 30);
        // The tests move the mouse in screen coordinates and send keys through the window's peer,
        // which exists once the window is on the desktop.
        window.addToDesktop (0);
        window.setVisible (true);
        dropdown.addChangeListener (&changes);

        // An open popup closes itself when no window of the process has the focus, as
        // when the user switches to another program; the user's window has it.
        window.setWantsKeyboardFocus (true);
        window.grabKeyboardFocus();
        // The focus arrives through the message loop. The result is not checked: after 2 seconds
        // at most the test goes on either way.
        runUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    }

    void TearDown() override
    {
        // A test that ended early may leave its popup open. It is closed while the dropdown and
        // the processor its rows work with still exist.
        dismissModalWindows();
        dropdown.removeChangeListener (&changes);
    }

    /** Three artists whose pictures (of different sizes) and clips are in the cache. */
    juce::Array<juce::ValueTree> cachedArtists (const juce::String& tag)
    {
        juce::Array<juce::ValueTree> records;
        const juce::Colour colours[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue };

        for (int i = 0; i < 3; ++i)
        {
            // i = 0, 1 and 2 give Artist A, B and C, with square pictures of 20, 30 and 40 pixels
            // in red, green and blue. Width or colour then tells a test whose picture it is
            // looking at.
            const auto name = juce::String ("Artist ") + juce::String::charToString ((juce::juce_wchar) ('A' + i));
            // The addresses serve to derive cache paths. The tag keeps the files of one test apart
            // from those of another, since SetUp does not empty the cache.
            auto record = makeRecord (name, "http://127.0.0.1:9/img/" + tag + "/" + name + ".png",
                                      "http://127.0.0.1:9/clips/" + tag + "-" + juce::String (i) + ".wav?sig=1",
                                      "All about " + name);
            const auto picture = larkhelm::thumbnailFile (record, cache, larkhelm::protectedCacheNames());
            const auto clip = larkhelm::clipFile (record, cache);
            // ASSERT cannot be used in a function that returns a value, so a missing path is
            // reported here and each optional is tested again before it is used.
            EXPECT_TRUE (picture.has_value() && clip.has_value());

            if (picture.has_value())
            {
                EXPECT_TRUE (writePicture (*picture, 20 + 10 * i, 20 + 10 * i, colours[i]));
            }

            if (clip.has_value())
            {
                EXPECT_TRUE (writeSine (*clip, AudioFileKind::wav, 22050.0, 0.5, 330.0 * (i + 1)));
            }

            records.add (record);
        }

        return records;
    }

    // At scale 1 a pixel of the image is a coordinate of the component, so tests can use layout
    // numbers as pixel positions.
    juce::Image snapshotWindow() { return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f); }

    juce::Image snapshotDropdown() { return dropdown.createComponentSnapshot (dropdown.getLocalBounds(), true, 1.0f); }

    LarkhelmProcessor processor;
    juce::ValueTree catalogue { ids::models };
    Dropdown dropdown { catalogue, processor };
    juce::Component window;
    ChangeCounter changes;
    juce::File cache;
};
} // namespace

TEST_F (ArtistDropdownTest, StartsWithNothingChosen)
{
    replaceCatalogue (catalogue, cachedArtists ("start"));
    // -1 stands for no choice, as 0 is the first row.
    EXPECT_EQ (dropdown.getSelectedIndex(), -1);
    EXPECT_TRUE (dropdown.getSelectedArtistName().isEmpty());

    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());
    const auto image = writeComponentPng (dropdown, "dropdown_nothing_chosen");
    EXPECT_EQ (image.getPixelAt (2, 2), palette::panelBackground);
    // The region spans x 150 to 310, the middle of the 460 wide box. More than 20 pixels close to
    // the text colour show that text is drawn there without depending on the font's exact
    // outlines.
    EXPECT_GT (pixelsNear (image, { 150, 0, 160, 45 }, palette::textLavender, 40), 20);
    EXPECT_FALSE (dropdown.thumbnail.isValid());
}

TEST_F (ArtistDropdownTest, ChoosingTheThirdRowFromThePopup)
{
    replaceCatalogue (catalogue, cachedArtists ("choose"));
    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());

    // The handler is called directly with a press inside the chooser. The menu is there as soon as
    // it returns; the choice made in it comes later.
    dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
    auto* menu = findMenu (window);
    ASSERT_NE (menu, nullptr);

    // Drawn inside the window, not as a window of its own.
    EXPECT_EQ (menu->getTopLevelComponent(), &window);
    EXPECT_FALSE (menu->isOnDesktop());
    EXPECT_TRUE (window.getLocalBounds().contains (boundsInWindow (*menu))) << boundsInWindow (*menu).toString();

    const auto rows = findChildren<Row> (*menu);
    ASSERT_EQ (rows.size(), 3);

    for (int i = 0; i < rows.size(); ++i)
    {
        auto& row = *rows[i];
        EXPECT_EQ (row.model[ids::artistName].toString(), catalogue.getChild (0).getChild (i)[ids::artistName].toString());
        EXPECT_EQ (row.getTooltip(), "All about " + row.model[ids::artistName].toString());
        // IDs start at 1 because JUCE reports a menu closed without a choice as 0. Row i therefore
        // has ID i + 1.
        EXPECT_EQ (row.getItem()->itemID, i + 1);
        EXPECT_EQ (row.getItem()->text, "item");
        // A row that is not triggered automatically decides itself which click is a choice. This
        // lets the play button and the mark box be clicked while the popup stays open.
        EXPECT_FALSE (row.isTriggeredAutomatically());

        int w = 0, h = 0;
        row.getIdealSize (w, h);
        // The ideal width is a minimum; the menu stretches the row to the chooser's 460 less a
        // border on either side, as checked below.
        EXPECT_EQ (w, Row::minimumWidth);
        EXPECT_EQ (h, 60);
        EXPECT_EQ (row.getHeight(), 60);
        EXPECT_EQ (row.getWidth(), dropdown.getWidth() - 2 * menuBorder()); // the popup is as wide as the chooser
        // With a height of 60 the button is a 30 by 30 square, 15 from the top, whose left edge
        // lies 60 + 15 = 75 from the row's right edge.
        EXPECT_EQ (row.playButton.getBounds(), juce::Rectangle<int> (row.getWidth() - row.getHeight() - 15, 15,
                                                                     row.getHeight() - 30, row.getHeight() - 30));
    }

    // The pictures are decoded after the first paint, and each row repaints itself then.
    snapshotWindow();
    ASSERT_TRUE (runUntil ([&] { return std::all_of (rows.begin(), rows.end(), [] (Row* r) { return r->thumbnail.isValid(); }); }, 5000));
    larkhelm::test::writePng (snapshotWindow(), "dropdown_popup");

    // Rows show their own picture in the box (10, 5, w/4, h-10), not enlarged.
    for (int i = 0; i < rows.size(); ++i)
    {
        const auto rowImage = rows[i]->createComponentSnapshot (rows[i]->getLocalBounds(), true, 1.0f);
        ASSERT_TRUE (rows[i]->thumbnail.isValid());
        EXPECT_EQ (rows[i]->thumbnail.getWidth(), 20 + 10 * i);
        // The box starts at x 10 and is a quarter of the row wide, so its centre is 10 + width /
        // 8. It spans y 5 to 55, so the centre is at y 30, and y 3 lies above it and has to show
        // the background.
        const auto boxCentre = juce::Point<int> (10 + rows[i]->getWidth() / 8, 30);
        EXPECT_TRUE (nearColour (rowImage.getPixelAt (boxCentre.x, boxCentre.y), rows[i]->thumbnail.getPixelAt (5, 5), 2));
        EXPECT_EQ (rowImage.getPixelAt (boxCentre.x, 3), palette::panelBackground);
    }

    dropdown.thumbnail = juce::Image (juce::Image::RGB, 7, 7, true); // the earlier choice's picture
    // x 100 is well to the left of the play button and the mark box, so this press is a choice.
    rows[2]->mouseDown (pressAt (*rows[2], { 100.0f, 30.0f }));

    ASSERT_TRUE (runUntil ([&] { return dropdown.getSelectedIndex() == 2; }, 2000));
    EXPECT_EQ (findMenu (window), nullptr);
    EXPECT_EQ (dropdown.getSelectedArtistName(), "Artist C");
    flushMessages();
    EXPECT_EQ (changes.count, 1);
    // An empty image has width 0 and Artist C's picture is 40 wide. Either passes, depending on
    // whether a paint came in between; the 7 wide picture of the earlier choice does not.
    EXPECT_NE (dropdown.thumbnail.getWidth(), 7);
}

TEST_F (ArtistDropdownTest, RowUnderTheMouseIsDarkened)
{
    replaceCatalogue (catalogue, cachedArtists ("hover"));
    dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
    auto* menu = findMenu (window);
    ASSERT_NE (menu, nullptr);
    const auto rows = findChildren<Row> (*menu);
    ASSERT_EQ (rows.size(), 3);

    // Over the row's play button counts as over the row.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    mouse.setScreenPosition (rows[1]->playButton.getScreenBounds().getCentre().toFloat());
    // The argument true includes children, as the pointer is over the play button and not over the
    // row's own surface.
    ASSERT_TRUE (runUntil ([&] { return rows[1]->isMouseOver (true); }, 2000));

    const auto hovered = rows[1]->createComponentSnapshot (rows[1]->getLocalBounds(), true, 1.0f);
    const auto other = rows[0]->createComponentSnapshot (rows[0]->getLocalBounds(), true, 1.0f);
    // The point (3, 3) lies outside the picture box, so it shows the plain row. The hover colour
    // has alpha 0x80, about half, and is blended over the background.
    EXPECT_EQ (hovered.getPixelAt (3, 3), palette::panelBackground.overlaidWith (juce::Colour (0x8016001F)));
    EXPECT_EQ (other.getPixelAt (3, 3), palette::panelBackground);

    // The pointer belongs to the whole process and would otherwise stay where a later test opens
    // its popup.
    mouse.setScreenPosition ({ 0.0f, 0.0f });
}

TEST_F (ArtistDropdownTest, ResultReleasesThePictureRepaintsAndTellsOnce)
{
    replaceCatalogue (catalogue, cachedArtists ("result"));
    dropdown.thumbnail = juce::Image (juce::Image::RGB, 7, 7, true);

    // Result 3 is the ID of the third row, so the index becomes 2. The old picture is gone when
    // the call returns, before a message has been handled.
    dropdown.handlePopupResult (3);
    EXPECT_EQ (dropdown.getSelectedIndex(), 2);
    EXPECT_FALSE (dropdown.thumbnail.isValid());

    // Only a paint loads the new picture: its arrival shows the repaint was asked for.
    ASSERT_TRUE (runUntil ([&] { return dropdown.thumbnail.isValid(); }, 2000));
    EXPECT_EQ (dropdown.thumbnail.getWidth(), 40);
    flushMessages();
    EXPECT_EQ (changes.count, 1);

    // Picture in the left sixth, centred and not enlarged; the name centred over the whole width.
    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());
    const auto image = writeComponentPng (dropdown, "dropdown_chosen");
    // The picture's box is 460 / 6 = 76 wide, with its centre at x 38 and y 22. Artist C's 40
    // pixel square, centred and not enlarged, starts no further out than x 18 and y 2, so (2, 22)
    // and (38, 1) are background.
    EXPECT_TRUE (nearColour (image.getPixelAt (460 / 6 / 2, 22), juce::Colours::blue, 2));
    EXPECT_EQ (image.getPixelAt (2, 22), palette::panelBackground);
    EXPECT_EQ (image.getPixelAt (460 / 6 / 2, 1), palette::panelBackground);
    EXPECT_GT (pixelsNear (image, { 150, 0, 160, 45 }, palette::textLavender, 40), 20);
}

TEST_F (ArtistDropdownTest, DismissingThePopupClearsTheChoice)
{
    replaceCatalogue (catalogue, cachedArtists ("dismiss"));
    // The test starts from a real choice, Artist B, and sets the counter back, so the one change
    // counted at the end comes from the dismissal.
    dropdown.handlePopupResult (2);
    flushMessages();
    changes.count = 0;

    dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
    auto* menu = findMenu (window);
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));

    // Escape ends the menu with result 0, and 0 clears the choice instead of leaving Artist B in
    // place.
    ASSERT_TRUE (runUntil ([&] { return dropdown.getSelectedIndex() == -1; }, 2000));
    EXPECT_TRUE (dropdown.getSelectedArtistName().isEmpty());
    EXPECT_FALSE (dropdown.thumbnail.isValid());
    flushMessages();
    EXPECT_EQ (changes.count, 1);
}

// Marks are kept in the processor's document by model ID, apart from the choice. Their number runs
// from 2 at the start to 3 with Artist A and 4 with Artist B. Artist C is refused, B's mark is
// taken away, C then finds room, and the total is 4 again.
TEST_F (ArtistDropdownTest, MarksToggleOnTheRowsBoxOrWithSpaceUpToFourAndTheBoxSaysSo)
{
    replaceCatalogue (catalogue, cachedArtists ("marks"));
    auto& document = processor.getDocument();
    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());

    // Two artists of an earlier catalogue hold marks already: room for two more.
    ASSERT_TRUE (document.toggleMark ("m-Gone 1"));
    ASSERT_TRUE (document.toggleMark ("m-Gone 2"));

    dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
    auto* menu = findMenu (window);
    ASSERT_NE (menu, nullptr);
    const auto rows = findChildren<Row> (*menu);
    ASSERT_EQ (rows.size(), 3);
    EXPECT_TRUE (rows[0]->getMarkArea().getX() >= rows[0]->playButton.getRight()) << "beside the play button, not over it";

    // A click on the box marks the row; the popup stays open and nothing is chosen.
    rows[0]->mouseDown (pressAt (*rows[0], rows[0]->getMarkArea().getCentre().toFloat()));
    EXPECT_TRUE (document.isMarked ("m-Artist A"));
    flushMessages();
    EXPECT_NE (findMenu (window), nullptr);
    EXPECT_EQ (dropdown.getSelectedIndex(), -1);
    EXPECT_EQ (changes.count, 0);

    const auto markedRow = rows[0]->createComponentSnapshot (rows[0]->getLocalBounds(), true, 1.0f);
    // The box's place is taken from the first row and used for the second as well, since both rows
    // have the same size. The square examined is 16 by 16, or 256 pixels, of which more than 40
    // have to be in the accent colour on the marked row and none on the other.
    const auto box = rows[0]->getMarkArea().getCentre();
    EXPECT_GT (pixelsNear (markedRow, juce::Rectangle<int> (box.x - 8, box.y - 8, 16, 16), palette::accentMagenta, 10), 40)
        << "a marked box is filled";
    const auto unmarkedRow = rows[1]->createComponentSnapshot (rows[1]->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (pixelsNear (unmarkedRow, juce::Rectangle<int> (box.x - 8, box.y - 8, 16, 16), palette::accentMagenta, 10), 0);

    // Space on the highlighted row marks it, as the popup's own keys would choose it.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    mouse.setScreenPosition (rows[1]->getScreenBounds().getCentre().toFloat());
    // The highlight follows the pointer through the message loop; without the wait the key could
    // come before a row is highlighted.
    ASSERT_TRUE (runUntil ([&] { return rows[1]->isItemHighlighted(); }, 2000));
    ASSERT_NE (window.getPeer(), nullptr);
    // The key enters at the window's peer and takes the way of a real key press from there. The
    // return value true means that it was consumed.
    EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (document.isMarked ("m-Artist B"));
    flushMessages();
    EXPECT_NE (findMenu (window), nullptr) << "Space marks instead of closing the popup";
    larkhelm::test::writePng (snapshotWindow(), "dropdown_popup_marked");

    // Four marked: a fifth is refused, and taking one away makes room again.
    rows[2]->mouseDown (pressAt (*rows[2], rows[2]->getMarkArea().getCentre().toFloat()));
    EXPECT_FALSE (document.isMarked ("m-Artist C"));
    EXPECT_EQ (document.getContents().markedArtistIds.size(), 4u);
    // The pointer still rests on the second row, so this Space applies to Artist B again.
    EXPECT_TRUE (window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (document.isMarked ("m-Artist B")) << "Space again takes the mark away";
    rows[2]->mouseDown (pressAt (*rows[2], rows[2]->getMarkArea().getCentre().toFloat()));
    EXPECT_TRUE (document.isMarked ("m-Artist C"));
    mouse.setScreenPosition ({ 0.0f, 0.0f });

    // Closed without a choice, the marks stay, and the box names those the catalogue offers.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runUntil ([&] { return findMenu (window) == nullptr; }, 2000));
    EXPECT_EQ (document.getContents().markedArtistIds.size(), 4u);
    // The document holds four marks, but the two from the earlier catalogue have no record here,
    // so two names are given, in the order of the rows.
    EXPECT_EQ (dropdown.getMarkedOfferedNames(), juce::StringArray ("Artist A", "Artist C"));
    EXPECT_EQ (dropdown.getMarksText(), "2 artists: Artist A, Artist C");
    EXPECT_TRUE (dropdown.hasArtistToRender());
    const auto face = writeComponentPng (dropdown, "dropdown_marked");
    // x 100 to 360 is again centred in the box, and wider than in the other tests to suit the
    // longer text.
    EXPECT_GT (pixelsNear (face, { 100, 0, 260, 45 }, palette::textLavender, 40), 20);

    // Marks of artists no longer offered alone are nothing to render.
    replaceCatalogue (catalogue, {});
    // The new catalogue has a list without records, so none of the four marks belongs to an artist
    // on offer. The text then falls back from names to the number of all marks.
    EXPECT_FALSE (dropdown.hasArtistToRender());
    EXPECT_EQ (dropdown.getMarksText(), "4 artists") << "counted until a catalogue names them";
}

TEST_F (ArtistDropdownTest, EmptyOrMissingModelListOpensNothing)
{
    // An empty catalogue comes in two shapes: a list node without records, and no list node at
    // all.
    for (const auto withList : { true, false })
    {
        catalogue.removeAllChildren (nullptr);

        if (withList)
            catalogue.appendChild (juce::ValueTree (ids::models), nullptr);

        // With a choice in the document, a press that wrongly counted as a dismissed popup would
        // be noticed, because it would clear the ID. The selected name is empty all the same,
        // since no record in the catalogue has this ID.
        processor.getDocument().chooseArtist ("m-Artist B", "Artist B");
        dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
        flushMessages();

        EXPECT_EQ (findMenu (window), nullptr);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ (processor.getDocument().getContents().artistId, "m-Artist B");
        EXPECT_EQ (changes.count, 0);
        EXPECT_TRUE (dropdown.getSelectedArtistName().isEmpty());
    }
}

TEST_F (ArtistDropdownTest, ChoiceFollowsItsArtistThroughANewCatalogue)
{
    auto artists = cachedArtists ("shorter");
    replaceCatalogue (catalogue, artists);
    dropdown.handlePopupResult (3);
    ASSERT_TRUE (runUntil ([&] { return dropdown.thumbnail.isValid(); }, 2000));
    EXPECT_EQ (dropdown.getSelectedArtistName(), "Artist C");
    EXPECT_EQ (dropdown.thumbnail.getWidth(), 40);

    // Reordered: the choice is still Artist C, name and picture, at its new row.
    replaceCatalogue (catalogue, { artists[2], artists[0], artists[1] });
    // The choice is held by artist and the index is worked out from the current catalogue: result
    // 3 chose row 2, and after the reordering the same artist is row 0.
    EXPECT_EQ (dropdown.getSelectedIndex(), 0);
    EXPECT_EQ (dropdown.getSelectedArtistName(), "Artist C");
    EXPECT_FALSE (dropdown.isChosenArtistMissing());
    snapshotDropdown();
    EXPECT_EQ (dropdown.thumbnail.getWidth(), 40);

    // Dropped: no row stands for it, and the box says so without a picture.
    replaceCatalogue (catalogue, { artists[0], artists[1] });
    // The index is -1 here just as when nothing was chosen; isChosenArtistMissing tells the two
    // cases apart.
    EXPECT_EQ (dropdown.getSelectedIndex(), -1);
    EXPECT_TRUE (dropdown.getSelectedArtistName().isEmpty());
    EXPECT_TRUE (dropdown.isChosenArtistMissing());

    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());
    const auto image = writeComponentPng (dropdown, "dropdown_after_artist_dropped");
    EXPECT_GT (pixelsNear (image, image.getBounds(), palette::textLavender, 40), 20);
    EXPECT_FALSE (nearColour (image.getPixelAt (460 / 6 / 2, 22), juce::Colours::blue, 2)) << "no picture of the dropped artist";

    // A new choice ends the missing state. Result 1 is now Artist A, whose picture is 20 wide.
    dropdown.handlePopupResult (1);
    EXPECT_FALSE (dropdown.isChosenArtistMissing());
    snapshotDropdown();
    ASSERT_TRUE (runUntil ([&] { return dropdown.thumbnail.isValid(); }, 2000));
    EXPECT_EQ (dropdown.thumbnail.getWidth(), 20);
}

TEST_F (ArtistDropdownTest, PopupRowStandsForTheArtistItShowedWhenTheCatalogueChangesMeanwhile)
{
    auto artists = cachedArtists ("meanwhile");
    replaceCatalogue (catalogue, artists);

    dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
    auto* menu = findMenu (window);
    ASSERT_NE (menu, nullptr);

    // A background refresh reorders the artists while the popup is open.
    replaceCatalogue (catalogue, { artists[2], artists[1], artists[0] });
    menu->exitModalState (1); // the first row as it was shown: Artist A

    // The result is resolved against the artists as the popup listed them. Artist A is at index 2
    // in the new order; read against the new catalogue, result 1 would have meant index 0, Artist
    // C.
    ASSERT_TRUE (runUntil ([&] { return dropdown.getSelectedIndex() == 2; }, 2000));
    EXPECT_EQ (dropdown.getSelectedArtistName(), "Artist A");
    EXPECT_EQ (processor.getDocument().getContents().artistId, "m-Artist A");
}

TEST_F (ArtistDropdownTest, RowPlayButtonStartsAndStopsTheCachedClip)
{
    const auto artists = cachedArtists ("play");
    // This record has a clip address, but no file is put into the cache for it.
    auto uncached = makeRecord ("Not Yet", "http://127.0.0.1:9/img/play/none.png", "http://127.0.0.1:9/clips/never-fetched.wav", "");
    replaceCatalogue (catalogue, { artists[0], artists[1], uncached });
    // Artist A is chosen beforehand, so that the end of the test can tell an untouched choice from
    // a cleared one.
    dropdown.handlePopupResult (1);
    flushMessages();
    changes.count = 0;

    dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
    auto* menu = findMenu (window);
    ASSERT_NE (menu, nullptr);
    const auto rows = findChildren<Row> (*menu);
    ASSERT_EQ (rows.size(), 3);

    const auto clip = larkhelm::clipFile (artists[1], cache);
    ASSERT_TRUE (clip.has_value() && clip->existsAsFile());
    // The address ended in "?sig=1"; the query does not become part of the cached name.
    EXPECT_EQ (clip->getFileName(), "play-1.wav");

    rows[1]->playButton.triggerClick();
    // triggerClick posts the click, so its effect shows after messages have been handled.
    ASSERT_TRUE (runUntil ([&] { return processor.getPreviewFile() == *clip; }, 2000));

    // The same button stops the clip it started. An empty juce::File stands for nothing playing.
    rows[1]->playButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return processor.getPreviewFile() == juce::File(); }, 2000));

    // A clip that is not cached yet plays nothing, and says nothing.
    rows[2]->playButton.triggerClick();
    flushMessages();
    EXPECT_EQ (processor.getPreviewFile(), juce::File());
    EXPECT_EQ (findOnDesktop<juce::AlertWindow>(), nullptr);

    // The popup stays open and the choice stays as it was.
    EXPECT_EQ (findMenu (window), menu);
    EXPECT_EQ (dropdown.getSelectedIndex(), 0);
    EXPECT_EQ (changes.count, 0);
}

TEST_F (ArtistDropdownTest, PlayButtonLooksAsDesigned)
{
    // A row needs a record and the processor but no menu, so its button can be examined without
    // opening the popup.
    Row row (makeRecord ("Looks", {}, {}, "bio text"), processor);
    const auto* normal = dynamic_cast<juce::DrawablePath*> (row.playButton.getNormalImage());
    const auto* pressed = dynamic_cast<juce::DrawablePath*> (row.playButton.getDownImage());
    ASSERT_NE (normal, nullptr);
    ASSERT_NE (pressed, nullptr);
    EXPECT_EQ (row.playButton.getOverImage(), row.playButton.getNormalImage()); // no image of its own

    // Both states use one fill colour with different alpha, 0x80 at rest and 0xFF when pressed,
    // and the pressed outline is brighter.
    EXPECT_EQ (normal->getFill().colour.getARGB(), 0x80800080u);
    EXPECT_EQ (normal->getStrokeFill().colour.getARGB(), 0xFFC000C0u);
    EXPECT_EQ (pressed->getFill().colour.getARGB(), 0xFF800080u);
    EXPECT_EQ (pressed->getStrokeFill().colour.getARGB(), 0xFFFF00FFu);
    EXPECT_EQ (normal->getStrokeType().getStrokeThickness(), 3.0f);
    EXPECT_EQ (normal->getPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 35.0f, 40.0f));

    EXPECT_EQ (row.playButton.getName(), "play");
    EXPECT_EQ (row.playButton.getStyle(), juce::DrawableButton::ImageOnButtonBackground);
    EXPECT_EQ (row.playButton.findColour (juce::TextButton::buttonColourId), palette::clearColour);
    EXPECT_EQ (row.playButton.findColour (juce::TextButton::buttonOnColourId), palette::clearColour);
    // Its focus outline shows only to the keyboard: a click gives it no keyboard focus.
    EXPECT_TRUE (row.playButton.hasFocusOutline());
    EXPECT_FALSE (row.playButton.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (row.getTooltip(), "bio text");
}

TEST_F (ArtistDropdownTest, BadRecordsAndFilesDrawWhatTheyCan)
{
    // The rows used by number below are: 0 a good record, 1 numbers and a bool in place of text, 2
    // no properties at all, 3 a picture file that holds HTML, 4 quotes and non-ASCII letters, 5 a
    // picture of 10000 x 10000, 6 addresses with dot segments.
    juce::Array<juce::ValueTree> records;
    records.add (cachedArtists ("bad")[0]);

    juce::ValueTree numbers ("object");
    numbers.setProperty (ids::artistName, 42, nullptr);
    numbers.setProperty (ids::bio, 3.5, nullptr);
    numbers.setProperty (ids::imageThumbnail, true, nullptr);
    numbers.setProperty (ids::audioPreviewUrl, juce::var(), nullptr);
    records.add (numbers);

    records.add (juce::ValueTree ("object"));

    auto notAPicture = makeRecord ("Broken Files", "http://127.0.0.1:9/img/bad/not-a-picture.png", "http://127.0.0.1:9/clips/bad-empty.wav", "");
    records.add (notAPicture);

    // juce::String expects plain ASCII behind a char pointer, so text with other characters has to
    // be declared as UTF-8.
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    auto quoted = makeRecord (utf8 ("Zoë \"Q\" Ünïcödé — ♪"), utf8 ("http://127.0.0.1:9/img/bad/Zoë \"q\" ü.png"),
                              utf8 ("http://127.0.0.1:9/clips/bad \"q\" ü.wav"), utf8 ("Bïo with \"quotes\" & <angles>"));
    records.add (quoted);

    auto huge = makeRecord ("Huge Picture", "http://127.0.0.1:9/img/bad/huge.png", {}, "");
    records.add (huge);

    records.add (makeRecord ("Escaping Path", "http://127.0.0.1:9/img/../../outside.png", "http://127.0.0.1:9/clips/..", ""));

    ASSERT_TRUE (larkhelm::thumbnailFile (notAPicture, cache, larkhelm::protectedCacheNames())->replaceWithText ("<html>not found</html>"));
    const auto emptyClip = *larkhelm::clipFile (notAPicture, cache);
    ASSERT_TRUE (emptyClip.replaceWithData ("", 0));
    ASSERT_TRUE (writePicture (*larkhelm::thumbnailFile (quoted, cache, larkhelm::protectedCacheNames()), 30, 30, juce::Colours::orange));
    ASSERT_TRUE (writeSine (*larkhelm::clipFile (quoted, cache), AudioFileKind::wav, 22050.0, 0.3, 440.0));
    ASSERT_TRUE (writeHugePng (*larkhelm::thumbnailFile (huge, cache, larkhelm::protectedCacheNames()), 10000, 10000));
    replaceCatalogue (catalogue, records);

    ScopedDefaultLookAndFeel look (new LH_LookAndFeel());
    dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
    auto* menu = findMenu (window);
    ASSERT_NE (menu, nullptr);
    const auto rows = findChildren<Row> (*menu);
    ASSERT_EQ (rows.size(), records.size());

    // The counter is not set back for a test, so the checks below compare differences.
    const auto decodesBefore = dropdown.pictures->getDecodeCount();

    for (auto* row : rows)
        row->createComponentSnapshot (row->getLocalBounds(), true, 1.0f);

    // Four of the records name a file that exists: each is read once, whatever it holds.
    ASSERT_TRUE (runUntil ([&] { return ! dropdown.pictures->hasPendingDecodes(); }, 5000));
    // These are rows 0, 3, 4 and 5. The HTML file and the huge picture count as well, although
    // they yield no picture.
    EXPECT_EQ (dropdown.pictures->getDecodeCount() - decodesBefore, 4);

    // The first round of painting asked for the pictures; this one lets the rows take over those
    // that have arrived.
    for (auto* row : rows)
        row->createComponentSnapshot (row->getLocalBounds(), true, 1.0f);

    writePng (snapshotWindow(), "dropdown_popup_bad_records");

    // The 10000 x 10000 picture is refused unread rather than decoded into 400 MB.
    const bool pictureExpected[] = { true, false, false, false, true, false, false };

    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i]->thumbnail.isValid(), pictureExpected[i]) << i;

    // The tooltip is made from whatever the property holds, so the number 3.5 becomes text.
    EXPECT_EQ (rows[1]->getTooltip(), "3.5");
    EXPECT_EQ (rows[4]->getTooltip(), juce::String::fromUTF8 ("Bïo with \"quotes\" & <angles>"));
    // Still 4 after the second round of painting: a file that yielded no picture is not read again
    // either.
    EXPECT_EQ (dropdown.pictures->getDecodeCount() - decodesBefore, 4);

    // Playing: the empty clip is thrown away by the player, the quoted one plays, the rest do nothing.
    for (auto* row : rows)
        row->playButton.triggerClick();

    flushMessages();
    EXPECT_FALSE (emptyClip.exists());
    // The clicks are handled in the order of the rows. Artist A's clip starts first, the clip of
    // row 4 replaces it, and the rows after that change nothing.
    EXPECT_EQ (processor.getPreviewFile(), *larkhelm::clipFile (quoted, cache));
    // Toggling the file that is playing stops it before the closed box is tested.
    processor.togglePreview (processor.getPreviewFile());
    dismissModalWindows();

    // The closed box draws each of them without trouble.
    for (int i = 0; i < records.size(); ++i)
    {
        dropdown.handlePopupResult (i + 1);
        const auto image = snapshotDropdown();
        // There is no wait for decoding here: the files were read for the popup, so the picture is
        // there at the first paint.
        EXPECT_EQ (dropdown.thumbnail.isValid(), pictureExpected[i]) << i;

        if (i == 4)
            writePng (image, "dropdown_chosen_quoted_name");
        if (i == 5)
            writePng (image, "dropdown_chosen_huge_picture");
    }

    // The loop ended with result 7, the last of the seven records. Result 2 below is the record
    // whose name was stored as the number 42.
    EXPECT_EQ (dropdown.getSelectedArtistName(), "Escaping Path");
    dropdown.handlePopupResult (2);
    EXPECT_EQ (dropdown.getSelectedArtistName(), "42");
    EXPECT_FALSE (cache.getParentDirectory().getParentDirectory().getChildFile ("outside.png").exists());
}

TEST_F (ArtistDropdownTest, PopupOpensRightBelowTheChooserInsideTheWindow)
{
    struct Case
    {
        int artists;
        bool scrolls;
    };

    // The chooser ends at y 155 in a window 540 high, which leaves 385 below it. One row takes 60
    // and five take 300, so both fit with the border; 200 rows would take 12000 and have to
    // scroll.
    for (const auto& [artists, scrolls] : { Case { 1, false }, Case { 5, false }, Case { 200, true } })
    {
        SCOPED_TRACE (juce::String (artists) + " artists");
        juce::Array<juce::ValueTree> records;

        for (int i = 0; i < artists; ++i)
            records.add (makeRecord ("Artist " + juce::String (i), {}, {}, {}));

        replaceCatalogue (catalogue, records);
        dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
        auto* menu = findMenu (window);
        ASSERT_NE (menu, nullptr);

        const auto popup = boundsInWindow (*menu);
        const auto chooser = dropdown.getBounds();
        EXPECT_EQ (popup.getY(), chooser.getBottom()) << popup.toString();
        EXPECT_EQ (popup.getX(), chooser.getX()) << popup.toString();
        EXPECT_EQ (popup.getWidth(), chooser.getWidth()) << popup.toString();
        EXPECT_TRUE (window.getLocalBounds().contains (popup)) << popup.toString();
        EXPECT_EQ (menu->getTopLevelComponent(), &window);

        const auto rows = findChildren<Row> (*menu);
        ASSERT_EQ (rows.size(), artists);
        const auto contentHeight = artists * 60 + 2 * menuBorder();

        if (! scrolls)
        {
            EXPECT_EQ (popup.getHeight(), contentHeight);
        }
        else
        {
            // As much of the window below the chooser as JUCE lets a menu take, and the
            // rest of the list out of sight until it is scrolled to.
            EXPECT_LT (popup.getHeight(), contentHeight);
            // 540 - 10 = 530: the popup reaches to within 10 pixels of the window's lower edge.
            // The last row then starts at or below the popup's own bottom, out of sight.
            EXPECT_GE (popup.getBottom(), window.getHeight() - 10);
            EXPECT_GE (boundsInWindow (*rows.getLast()).getY(), popup.getBottom());

            // The mouse wheel scrolls the last row into view; the popup stays where it opened.
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = -1.0f;

            // The loop ends as soon as the last row lies wholly inside the popup. The limit of 200
            // turns makes a popup that does not scroll fail the next check instead of hanging the
            // test.
            for (int turns = 0; turns < 200 && ! popup.contains (boundsInWindow (*rows.getLast())); ++turns)
                menu->mouseWheelMove (pressAt (*menu, { 50.0f, 50.0f }), wheel);

            EXPECT_TRUE (popup.contains (boundsInWindow (*rows.getLast()))) << boundsInWindow (*rows.getLast()).toString();
            EXPECT_FALSE (popup.intersects (boundsInWindow (*rows.getFirst())));
            EXPECT_EQ (boundsInWindow (*menu).getTopLeft(), popup.getTopLeft());
            EXPECT_EQ (boundsInWindow (*menu).getWidth(), popup.getWidth());
        }

        dismissModalWindows();
        // Closing goes through the message loop. Both the menu and popupArea have to be gone
        // before the next round, or findMenu could return the popup of the round before.
        ASSERT_TRUE (runUntil ([&] { return findMenu (window) == nullptr && dropdown.popupArea.getParentComponent() == nullptr; }, 2000));
    }
}

TEST_F (ArtistDropdownTest, TwoOpeningsOfTwoHundredRowsDecodeEachPictureOnce)
{
    juce::Array<juce::ValueTree> records;

    for (int i = 0; i < 200; ++i)
    {
        auto record = makeRecord ("Artist " + juce::String (i), "http://127.0.0.1:9/img/many/" + juce::String (i) + ".png", {}, {});
        // The address decides the cache file, so 200 addresses give 200 files. The factor 1201
        // gives each picture a colour of its own; the largest product, 199 * 1201 = 238999, stays
        // below the alpha byte.
        ASSERT_TRUE (writePicture (*larkhelm::thumbnailFile (record, cache, larkhelm::protectedCacheNames()), 64, 48, juce::Colour ((juce::uint32) (0xFF000000 | (juce::uint32) (i * 1201)))));
        records.add (record);
    }

    replaceCatalogue (catalogue, records);
    const auto before = dropdown.pictures->getDecodeCount();

    for (const auto opening : { 1, 2 })
    {
        SCOPED_TRACE ("opening " + juce::String (opening));
        dropdown.mouseDown (pressAt (dropdown, { 30.0f, 20.0f }));
        auto* menu = findMenu (window);
        ASSERT_NE (menu, nullptr);
        const auto rows = findChildren<Row> (*menu);
        ASSERT_EQ (rows.size(), 200);

        // Every row is painted, as when the user scrolls through the whole list.
        for (auto* row : rows)
            row->createComponentSnapshot (row->getLocalBounds(), true, 1.0f);

        // The second time, every picture is there at the first paint, and nothing is queued.
        if (opening == 2)
        {
            // This is checked straight after the first painting of the second opening. A picture
            // dropped when the popup closed would have been queued again by that paint.
            EXPECT_FALSE (dropdown.pictures->hasPendingDecodes());
            EXPECT_TRUE (std::all_of (rows.begin(), rows.end(), [] (Row* r) { return r->thumbnail.isValid(); }));
        }

        ASSERT_TRUE (runUntil ([&] { return ! dropdown.pictures->hasPendingDecodes(); }, 20000));

        for (auto* row : rows)
        {
            // A row takes its picture over when it is painted, so those decoded since the first
            // paint appear with this one.
            row->createComponentSnapshot (row->getLocalBounds(), true, 1.0f);
            ASSERT_TRUE (row->thumbnail.isValid()) << row->model[ids::artistName].toString();
            EXPECT_EQ (row->thumbnail.getBounds(), juce::Rectangle<int> (64, 48));
        }

        // The difference is 200 after the first opening and still 200 after the second, not 400:
        // decoded pictures outlive the rows of the popup that asked for them.
        EXPECT_EQ (dropdown.pictures->getDecodeCount() - before, 200);
        dismissModalWindows();
    }
}
