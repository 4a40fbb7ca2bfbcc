#include "catalogue/ArtistPicture.h"
#include "catalogue/ArtistPictureCache.h"
#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"
#include "service/storage/SettingsStore.h"

#include <utility>

using Dropdown = LarkhelmProcessorEditor::ArtistDropdown;

namespace
{
/** Where the popup's own parent goes in the top-level component, so that the popup
    opens at the chooser's bottom edge and scrolls in the window below it.

    JUCE places a menu below its target when there is room, lets it grow to its parent
    area's height less 24 px and keeps it 6 px above that area's bottom. A parent area
    (the parent's bounds less the menu border) starting 18 px above the chooser's bottom
    therefore never pushes the menu up over the chooser, and its bottom is the window's.
*/
juce::Rectangle<int> popupAreaBounds (juce::Rectangle<int> chooser, juce::Rectangle<int> window, int menuBorder)
{
    return juce::Rectangle<int>::leftTopRightBottom (window.getX(), chooser.getBottom() - 18 - menuBorder,
                                                     window.getRight(), window.getBottom());
}
} // namespace

struct Dropdown::MarkKeys final : public juce::KeyListener
{
    bool keyPressed (const juce::KeyPress& key, juce::Component* menuWindow) override
    {
        if (key != juce::KeyPress (juce::KeyPress::spaceKey) || menuWindow == nullptr)
            return false;

        if (auto* row = findHighlightedRow (*menuWindow))
            row->toggleMark();

        return true;
    }

    static ArtistMenuItem* findHighlightedRow (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* row = dynamic_cast<ArtistMenuItem*> (child); row != nullptr && row->isItemHighlighted())
                return row;

            if (auto* row = findHighlightedRow (*child))
                return row;
        }

        return nullptr;
    }
};

Dropdown::ArtistDropdown (juce::ValueTree c, LarkhelmProcessor& p)
    : processor (p), document (p.getDocument()), catalogue (c), markKeys (std::make_unique<MarkKeys>())
{
    // Only a frame for the open popup: it takes no clicks of its own. Tab goes round the
    // rows and their play buttons inside it.
    popupArea.setInterceptsMouseClicks (false, true);
    popupArea.setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

Dropdown::~ArtistDropdown()
{
    if (markKeysOn != nullptr)
        markKeysOn->removeKeyListener (markKeys.get());

    // An open popup lives in popupArea: it is closed before the area goes.
    for (auto* child : popupArea.getChildren())
        child->exitModalState (0);

    if (auto* parent = popupArea.getParentComponent())
        parent->removeChildComponent (&popupArea);
}

juce::ValueTree Dropdown::chosenRecord() const
{
    return larkhelm::findArtistById (catalogue.getChildWithName (ids::models), document.getContents().artistId);
}

juce::String Dropdown::getSelectedArtistName() const
{
    return chosenRecord()[ids::artistName].toString();
}

int Dropdown::getSelectedIndex() const
{
    return larkhelm::rowOfArtist (catalogue.getChildWithName (ids::models), document.getContents().artistId);
}

bool Dropdown::isChosenArtistMissing() const
{
    const auto modelList = catalogue.getChildWithName (ids::models);
    return document.getContents().artistId.isNotEmpty() && modelList.isValid() && ! chosenRecord().isValid();
}

juce::StringArray Dropdown::getMarkedOfferedNames() const
{
    const auto modelList = catalogue.getChildWithName (ids::models);
    juce::StringArray names;

    for (const auto& id : document.getContents().markedArtistIds)
        if (const auto record = larkhelm::findArtistById (modelList, id); record.isValid())
            names.add (record[ids::artistName].toString());

    return names;
}

bool Dropdown::hasArtistToRender() const
{
    if (document.getContents().markedArtistIds.empty())
        return getSelectedIndex() >= 0;

    return ! getMarkedOfferedNames().isEmpty();
}

juce::String Dropdown::getMarksText() const
{
    const auto names = getMarkedOfferedNames();

    // Until a catalogue is in hand, the marks are only counted.
    const auto count = names.isEmpty() ? (int) document.getContents().markedArtistIds.size() : names.size();
    const auto counted = juce::String (count) + (count == 1 ? " artist" : " artists");
    return names.isEmpty() ? counted : counted + ": " + names.joinIntoString (", ");
}

void Dropdown::handlePopupResult (int itemId)
{
    if (markKeysOn != nullptr)
        markKeysOn->removeKeyListener (markKeys.get());

    markKeysOn = nullptr;

    if (auto* parent = popupArea.getParentComponent())
        parent->removeChildComponent (&popupArea);

    // The row as it was offered; without an open popup, the row of the catalogue in hand.
    const auto row = itemId - 1;
    juce::String id, name;

    if (offeredIds.isEmpty())
    {
        const auto record = catalogue.getChildWithName (ids::models).getChild (row);

        if (record.isValid())
        {
            id = larkhelm::artistIdOf (record);
            name = record[ids::artistName].toString();
        }
    }
    else if (juce::isPositiveAndBelow (row, offeredIds.size()))
    {
        id = offeredIds[row];
        name = offeredNames[row];
    }

    offeredIds.clear();
    offeredNames.clear();

    thumbnail = juce::Image();
    thumbnailFor = {};

    // A name clicked is one artist chosen alone; a popup closed otherwise keeps the marks
    // made in it.
    if (itemId > 0)
        document.clearMarks();

    document.chooseArtist (id, name);
    repaint();

    // The keyboard comes back where it left for the popup.
    if (std::exchange (popupUsedKeys, false) && isShowing())
        grabKeyboardFocus();

    sendChangeMessage();
}

juce::Array<Dropdown::ArtistMenuItem*> Dropdown::getPopupRows() const
{
    juce::Array<ArtistMenuItem*> rows;

    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (auto* row = dynamic_cast<ArtistMenuItem*> (child))
                rows.add (row);
            else
                collect (*child);
        }
    };

    for (auto* child : popupArea.getChildren())
        collect (*child);

    // The menu keeps its rows in list order, and they stand in it top to bottom.
    std::stable_sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->getScreenY() < b->getScreenY(); });
    return rows;
}

bool Dropdown::PopupKeys::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto rows = dropdown.getPopupRows();

    if (rows.isEmpty() || (! key.isKeyCode (juce::KeyPress::downKey) && ! key.isKeyCode (juce::KeyPress::upKey)))
        return false;

    dropdown.popupUsedKeys = true;
    (key.isKeyCode (juce::KeyPress::downKey) ? rows.getFirst() : rows.getLast())->grabKeyboardFocus();
    return true;
}

bool Dropdown::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::spaceKey) || key == juce::KeyPress (juce::KeyPress::returnKey)
        || key == juce::KeyPress (juce::KeyPress::downKey))
    {
        showPopup (true);
        return true;
    }

    return false;
}

void Dropdown::mouseDown (const juce::MouseEvent&)
{
    showPopup (false);
}

void Dropdown::showPopup (bool fromKeyboard)
{
    const auto modelList = catalogue.getChildWithName (ids::models);
    juce::PopupMenu menu;
    juce::StringArray rowIds, rowNames;

    for (int i = 0; i < modelList.getNumChildren(); ++i)
    {
        const auto record = modelList.getChild (i);
        auto row = std::make_unique<ArtistMenuItem> (record, processor);
        row->onMove = [this] (ArtistMenuItem& from, int step) {
            const auto rows = getPopupRows();
            const auto index = rows.indexOf (&from) + step;

            if (juce::isPositiveAndBelow (index, rows.size()))
                rows[index]->grabKeyboardFocus();
        };
        menu.addCustomItem (i + 1, std::move (row), nullptr, "item");
        rowIds.add (larkhelm::artistIdOf (record));
        rowNames.add (record[ids::artistName].toString());
    }

    if (menu.getNumItems() == 0)
        return;

    offeredIds = std::move (rowIds);
    offeredNames = std::move (rowNames);

    // The menu is drawn inside the plug-in window, which hosts may not let us leave,
    // right below the chooser and as wide as it.
    auto* top = getTopLevelComponent();
    top->addAndMakeVisible (popupArea);

    const auto options = juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth());
    const auto border = popupArea.getLookAndFeel().getPopupMenuBorderSizeWithOptions (options);
    popupArea.setBounds (popupAreaBounds (top->getLocalArea (this, getLocalBounds()), top->getLocalBounds(), border));

    menu.showMenuAsync (options.withParentComponent (&popupArea),
                        juce::ModalCallbackFunction::forComponent (
                            +[] (int result, Dropdown* dropdown) {
                                if (dropdown != nullptr)
                                    dropdown->handlePopupResult (result);
                            },
                            this));

    // The popup's window takes the keys while it is open: Space marks the row under the
    // mouse. The menu moves its highlight only over rows it triggers itself, which these
    // are not (a press on a row's play button must not choose it): the rows take the
    // keyboard instead, and these keys give it to them in a popup that a click opened.
    for (auto* menuWindow : popupArea.getChildren())
    {
        menuWindow->addKeyListener (markKeys.get());
        menuWindow->addKeyListener (&popupKeys);
        markKeysOn = menuWindow;
    }

    popupUsedKeys = fromKeyboard;

    if (fromKeyboard)
    {
        const auto rows = getPopupRows();
        const auto chosen = getSelectedIndex();

        if (! rows.isEmpty())
            rows[juce::isPositiveAndBelow (chosen, rows.size()) ? chosen : 0]->grabKeyboardFocus();
    }
}

void Dropdown::paint (juce::Graphics& g)
{
    g.fillAll (palette::panelBackground);
    g.setColour (palette::textLavender);

    const auto& chosen = document.getContents();
    const auto record = chosenRecord();

    if (! chosen.markedArtistIds.empty())
    {
        g.drawText (getMarksText(), getLocalBounds().reduced (8, 0), juce::Justification::centred, true);
        return;
    }

    if (chosen.artistId.isEmpty())
    {
        g.drawText (loading ? juce::String (juce::CharPointer_UTF8 ("Loading artists\xe2\x80\xa6")) : juce::String ("Select Artist"),
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    if (! record.isValid())
    {
        // A catalogue that no longer offers the artist says so; until one is in hand, the
        // saved name stands.
        g.drawText (isChosenArtistMissing() ? juce::String ("The chosen artist is no longer offered") : chosen.artistName,
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    g.drawText (record[ids::artistName].toString(), getLocalBounds(), juce::Justification::centred, true);

    const juce::Rectangle<int> box (0, 0, getWidth() / 6, getHeight());

    // The picture belongs to the artist, not to the row it was drawn for.
    if (thumbnailFor != chosen.artistId)
    {
        thumbnail = juce::Image();
        thumbnailFor = chosen.artistId;
    }

    // Only what the cache already holds is drawn; a picture decoded later repaints us.
    if (! thumbnail.isValid())
    {
        const auto size = larkhelm::physicalPictureBox (g, box);
        thumbnail = larkhelm::findArtistPicture (record, larkhelm::assetCacheFolder (processor.getSettings()), larkhelm::protectedCacheNames(), *pictures, size.getWidth(), size.getHeight(), *this);
    }

    if (thumbnail.isValid())
        g.drawImageWithin (thumbnail, box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::RectanglePlacement::onlyReduceInSize);
}

void Dropdown::resized()
{
    repaint();
}
