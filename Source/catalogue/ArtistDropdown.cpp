#include "catalogue/ArtistPicture.h"
#include "catalogue/CatalogueIds.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"

using Dropdown = LarkhelmProcessorEditor::ArtistDropdown;

Dropdown::ArtistDropdown (juce::ValueTree c, LarkhelmProcessor& p)
    : processor (p), catalogue (c)
{
}

juce::String Dropdown::getSelectedArtistName() const
{
    if (selectedIndex < 0)
        return {};

    return catalogue.getChildWithName (ids::models).getChild (selectedIndex)[ids::artistName].toString();
}

void Dropdown::handlePopupResult (int itemId)
{
    thumbnail = juce::Image();
    selectedIndex = itemId - 1;
    repaint();
    sendChangeMessage();
}

void Dropdown::mouseDown (const juce::MouseEvent&)
{
    const auto modelList = catalogue.getChildWithName (ids::models);
    juce::PopupMenu menu;

    for (int i = 0; i < modelList.getNumChildren(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<ArtistMenuItem> (modelList.getChild (i), processor), nullptr, "item");

    // The menu is drawn inside the plug-in window, which hosts may not let us leave.
    auto* top = getTopLevelComponent();
    const auto window = top->getScreenBounds();
    const juce::Rectangle<int> area (window.getX() + 20, window.getY() + 100,
                                     juce::jmax (0, window.getWidth() - 40), juce::jmax (0, window.getHeight() - 200));

    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (top).withTargetScreenArea (area),
                        juce::ModalCallbackFunction::forComponent (+[] (int result, Dropdown* dropdown)
                                                                   {
                                                                       if (dropdown != nullptr)
                                                                           dropdown->handlePopupResult (result);
                                                                   },
                                                                   this));
}

void Dropdown::paint (juce::Graphics& g)
{
    g.fillAll (palette::panelBackground);
    g.setColour (palette::textLavender);

    if (selectedIndex < 0)
    {
        g.drawText (loading ? juce::String (juce::CharPointer_UTF8 ("Loading artists\xe2\x80\xa6")) : juce::String ("Select Artist"),
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto record = catalogue.getChildWithName (ids::models).getChild (selectedIndex);
    g.drawText (record[ids::artistName].toString(), getLocalBounds(), juce::Justification::centred, true);

    if (! thumbnail.isValid())
    {
        thumbnail = loadArtistPicture (record, processor);

        if (thumbnail.isValid())
            repaint();
    }

    if (thumbnail.isValid())
        g.drawImageWithin (thumbnail, 0, 0, getWidth() / 6, getHeight(), juce::RectanglePlacement::onlyReduceInSize);
}

void Dropdown::resized()
{
    repaint();
}
