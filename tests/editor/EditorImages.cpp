/*
 * Renders a component into an image and answers questions about its pixels, so tests can check
 * what was drawn without stored reference pictures. Each area is first clipped to the image, so a
 * rectangle reaching past the edge is allowed.
 */
#include "editor/EditorImages.h"

namespace larkhelm::test
{
namespace
{
bool differs (juce::Colour a, juce::Colour b, int tolerance)
{
    // The channels are unsigned bytes, so they are widened to int to let the difference go
    // negative. With tolerance 6, a difference of 6 still counts as equal and 7 does not.
    return std::abs ((int) a.getRed() - (int) b.getRed()) > tolerance
        || std::abs ((int) a.getGreen() - (int) b.getGreen()) > tolerance
        || std::abs ((int) a.getBlue() - (int) b.getBlue()) > tolerance
        || std::abs ((int) a.getAlpha() - (int) b.getAlpha()) > tolerance;
}
} // namespace

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

int pixelsDifferingFrom (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (differs (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // When nothing is left after clipping, no pixel is compared and the answer is true.
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
{
    area = area.getIntersection (image.getBounds());
    juce::Rectangle<int> ink;

    // The first differing pixel starts a 1 by 1 rectangle and later ones widen it. Pixels at (3,
    // 4) and (6, 5) give x 3, y 4, width 4, height 2.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (differs (image.getPixelAt (x, y), background, tolerance))
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });

    return ink;
}
} // namespace larkhelm::test
