#include "catalogue/ArtistPicture.h"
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
    // The popup is a child of the plug-in window, so this is the window's width.
    idealWidth = getTopLevelComponent()->getWidth() - 20;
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

    if (! thumbnail.isValid())
    {
        thumbnail = loadArtistPicture (model, processor);

        if (thumbnail.isValid())
            repaint();
    }

    if (thumbnail.isValid())
        g.drawImageWithin (thumbnail, 10, 5, getWidth() / 4, getHeight() - 10, juce::RectanglePlacement::onlyReduceInSize);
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
