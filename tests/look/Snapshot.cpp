/*
 * Saves pictures as PNG files for people to look at, with component snapshots passing through the
 * same writer as plain images.
 */
#include "look/Snapshot.h"

namespace larkhelm::test
{
juce::File writePng (const juce::Image& picture, const juce::String& name, juce::Colour background)
{
    auto image = picture;

    if (! background.isTransparent())
    {
        // Painting onto a new image leaves the caller's pixels alone, since juce::Image copies
        // share them.
        image = juce::Image (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.drawImageAt (picture, 0, 0);
    }

    const juce::File folder (LARKHELM_SNAPSHOT_DIR);
    folder.createDirectory();

    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so the old picture must go first.
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return {};

    return file;
}

juce::Image writeComponentPng (juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    writePng (image, name);
    return image;
}
} // namespace larkhelm::test
