#include "catalogue/ArtistPicture.h"
#include "catalogue/ArtistPictureCache.h"
#include "catalogue/AssetPaths.h"
#include "service/api/ArtistRecords.h"
#include "service/api/CatalogueIds.h"
#include "editor/EditorIcons.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"
#include "service/storage/SettingsStore.h"

using MenuItem = LarkhelmProcessorEditor::ArtistDropdown::ArtistMenuItem;

MenuItem::ArtistMenuItem (juce::ValueTree m, LarkhelmProcessor& p)
    : juce::PopupMenu::CustomComponent (false),
      processor (p),
      model (m)
{
    setTooltip (model[ids::bio].toString());

    // The window's play icon; its bright variant shows the press.
    const auto normal = larkhelm::editorIcons::createPlayIcon (false);
    const auto pressed = larkhelm::editorIcons::createPlayIcon (true);
    playButton.setImages (normal.get(), nullptr, pressed.get());

    playButton.setColour (juce::TextButton::buttonColourId, palette::clearColour);
    playButton.setColour (juce::TextButton::buttonOnColourId, palette::clearColour);
    playButton.setHasFocusOutline (false);
    addAndMakeVisible (playButton);

    playButton.onClick = [this] {
        const auto clip = larkhelm::clipFile (model, larkhelm::assetCacheFolder (processor.getSettings()));

        // A clip the downloader has not fetched yet plays nothing; a cached one that
        // cannot be played is removed, so that the next pass fetches it again.
        if (clip.has_value() && clip->existsAsFile() && ! processor.togglePreview (*clip))
            clip->deleteFile();
    };
}

void MenuItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    // The least a row needs: a picture box as wide as the row is tall, the name and the
    // play button. The chooser makes its popup as wide as itself, so rows are usually wider.
    idealWidth = minimumWidth;
    idealHeight = 60;
}

void MenuItem::paint (juce::Graphics& g)
{
    g.fillAll (palette::panelBackground);

    if (isMouseOver (true))
        g.fillAll (palette::basePurple.withAlpha (0.5f));

    playButton.repaint();

    g.setColour (palette::textLavender);
    g.drawText (model[ids::artistName].toString(), getLocalBounds(), juce::Justification::centred, true);

    // The mark: an empty box, a filled one with a tick when marked, faint when four others are.
    const auto& document = processor.getDocument();
    const auto marked = document.isMarked (larkhelm::artistIdOf (model));
    const auto full = document.getContents().markedArtistIds.size() >= larkhelm::maxMarkedArtists;
    const auto markBox = getMarkArea().withSizeKeepingCentre (18, 18).toFloat();

    if (marked)
    {
        g.setColour (palette::accentMagenta);
        g.fillRoundedRectangle (markBox, 3.0f);

        juce::Path tick;
        tick.startNewSubPath (markBox.getX() + 4.0f, markBox.getCentreY());
        tick.lineTo (markBox.getX() + 7.5f, markBox.getBottom() - 4.5f);
        tick.lineTo (markBox.getRight() - 4.0f, markBox.getY() + 4.5f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        g.setColour (full ? palette::faintLavender : palette::labelLavender);
        g.drawRoundedRectangle (markBox.reduced (0.5f), 3.0f, 1.5f);
    }

    const juce::Rectangle<int> box (10, 5, getWidth() / 4, getHeight() - 10);

    // Only what the cache already holds is drawn; a picture decoded later repaints the row.
    if (! thumbnail.isValid())
    {
        const auto size = larkhelm::physicalPictureBox (g, box);
        thumbnail = larkhelm::findArtistPicture (model, larkhelm::assetCacheFolder (processor.getSettings()), larkhelm::protectedCacheNames(), *pictures, size.getWidth(), size.getHeight(), *this);
    }

    if (thumbnail.isValid())
        g.drawImageWithin (thumbnail, box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::RectanglePlacement::onlyReduceInSize);
}

void MenuItem::resized()
{
    const auto h = getHeight();
    playButton.setBounds (getWidth() - h - 15, 15, h - 30, h - 30);
}

juce::Rectangle<int> MenuItem::getMarkArea() const
{
    // Right of the play button, to the row's edge.
    return getLocalBounds().removeFromRight (40);
}

void MenuItem::toggleMark()
{
    processor.getDocument().toggleMark (larkhelm::artistIdOf (model));

    // Every row, since the fifth row's box shows whether it can still be marked.
    if (auto* parent = getParentComponent())
        if (auto* menu = parent->getParentComponent())
            menu->repaint();

    repaint();
}

void MenuItem::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the play button stay with the button, and presses on the mark mark;
    // the popup stays open for both.
    if (e.originalComponent != this)
        return;

    if (getMarkArea().contains (e.getPosition()))
        return toggleMark();

    triggerMenuItem();
}
