#include "catalogue/ArtistPicture.h"
#include "catalogue/ArtistPictureCache.h"
#include "catalogue/AssetPaths.h"
#include "catalogue/CatalogueIds.h"
#include "editor/LarkhelmProcessorEditor.h"
#include "look/Palette.h"
#include "processor/LarkhelmProcessor.h"

using MenuItem = LarkhelmProcessorEditor::ArtistDropdown::ArtistMenuItem;

namespace
{
std::unique_ptr<juce::DrawablePath> playIcon (juce::Colour fill, juce::Colour outline)
{
    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 0.0f, 40.0f, 35.0f, 20.0f);

    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (triangle);
    icon->setFill (fill);
    icon->setStrokeFill (outline);
    icon->setStrokeThickness (3.0f);
    return icon;
}
} // namespace

MenuItem::ArtistMenuItem (juce::ValueTree m, LarkhelmProcessor& p)
    : juce::PopupMenu::CustomComponent (false),
      processor (p),
      model (m)
{
    setTooltip (model[ids::bio].toString());

    const auto base = juce::Colours::purple;
    const auto normal = playIcon (base.withMultipliedAlpha (0.5f), base.withMultipliedBrightness (1.5f));
    const auto pressed = playIcon (base, base.withMultipliedBrightness (2.0f));
    playButton.setImages (normal.get(), nullptr, pressed.get());

    playButton.setColour (juce::TextButton::buttonColourId, palette::clearColour);
    playButton.setColour (juce::TextButton::buttonOnColourId, palette::clearColour);
    playButton.setHasFocusOutline (false);
    addAndMakeVisible (playButton);

    playButton.onClick = [this]
    {
        const auto clip = clipFile (model, artistCacheFolder (processor));

        // A clip the downloader has not fetched yet plays nothing.
        if (clip.has_value() && clip->existsAsFile())
            processor.togglePreview (*clip);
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

    const juce::Rectangle<int> box (10, 5, getWidth() / 4, getHeight() - 10);

    // Only what the cache already holds is drawn; a picture decoded later repaints the row.
    if (! thumbnail.isValid())
    {
        const auto size = physicalPictureBox (g, box);
        thumbnail = findArtistPicture (model, processor, *pictures, size.getWidth(), size.getHeight(), *this);
    }

    if (thumbnail.isValid())
        g.drawImageWithin (thumbnail, box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::RectanglePlacement::onlyReduceInSize);
}

void MenuItem::resized()
{
    const auto h = getHeight();
    playButton.setBounds (getWidth() - h - 15, 15, h - 30, h - 30);
}

void MenuItem::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the play button stay with the button; the popup stays open for them.
    if (e.originalComponent == this)
        triggerMenuItem();
}
