/*
 * Compares and counts pixels of rendered images for tests. The functions that take an area walk it
 * through forEachPixel, which first clips it to the image, so parts outside count as nothing and
 * cause no error. Colours are judged by nearColour, which ignores alpha, or by
 * differsInAnyChannel, which adds it.
 */
#include "support/Pixels.h"

namespace larkhelm::test
{
namespace
{
bool differsInAnyChannel (juce::Colour a, juce::Colour b, int tolerance)
{
    return ! nearColour (a, b, tolerance) || std::abs ((int) a.getAlpha() - (int) b.getAlpha()) > tolerance;
}

/** Calls the function with the coordinates of every pixel of the area that lies inside the image. */
template <typename Function>
void forEachPixel (const juce::Image& image, juce::Rectangle<int> area, Function&& function)
{
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            function (x, y);
}
} // namespace

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// The tolerance is inclusive and applies to each channel separately: with 12 and an expected red
// of 100, reds from 88 to 112 pass.
bool nearColour (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance;
}

int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    forEachPixel (image, area, [&] (int x, int y) { count += nearColour (image.getPixelAt (x, y), colour, tolerance); });
    return count;
}

int pixelsDifferingFrom (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    forEachPixel (image, area, [&] (int x, int y) { count += differsInAnyChannel (image.getPixelAt (x, y), colour, tolerance); });
    return count;
}

int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    // Brightness is the largest of the three channels, so pure blue counts as bright; the limit
    // falls between channel values 127 and 128.
    forEachPixel (image, area, [&] (int x, int y) { count += image.getPixelAt (x, y).getBrightness() > 0.5f; });
    return count;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // The sizes must be compared first, since the area version looks only at the part both images
    // share. With no shared part, that version returns true.
    return a.getBounds() == b.getBounds() && samePixels (a, b, a.getBounds());
}

bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    bool same = true;
    forEachPixel (a, area.getIntersection (b.getBounds()), [&] (int x, int y) { same = same && a.getPixelAt (x, y) == b.getPixelAt (x, y); });
    return same;
}

juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
{
    juce::Rectangle<int> ink;

    forEachPixel (image, area, [&] (int x, int y) {
        // Grows the rectangle by one pixel at a time: ink at (3, 4) and (7, 5) gives x 3, y 4,
        // width 5, height 2.
        if (differsInAnyChannel (image.getPixelAt (x, y), background, tolerance))
            ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    });

    return ink;
}
} // namespace larkhelm::test
