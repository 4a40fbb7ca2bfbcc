#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace larkhelm::test
{
/** The component as it would appear on screen, at scale 1. */
juce::Image snapshotOf (juce::Component&);

/** True when red, green and blue each differ by no more than the tolerance (alpha ignored). */
bool nearColour (juce::Colour actual, juce::Colour expected, int tolerance);

/** How many pixels of the area are within the tolerance of the colour (alpha ignored). */
int pixelsNear (const juce::Image&, juce::Rectangle<int> area, juce::Colour, int tolerance = 12);

/** How many pixels of the area differ from the colour by more than the tolerance in any
    channel, alpha included.
*/
int pixelsDifferingFrom (const juce::Image&, juce::Rectangle<int> area, juce::Colour, int tolerance = 6);

/** How many pixels of the area are brighter than half. */
int brightPixels (const juce::Image&, juce::Rectangle<int> area);

/** True when both images have the same size and hold the same pixels. */
bool samePixels (const juce::Image& a, const juce::Image& b);

/** True when both images hold the same pixels in the area. */
bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

/** The smallest rectangle holding every pixel of the area that differs from the colour
    by more than the tolerance in any channel, or an empty rectangle when there is none.
*/
juce::Rectangle<int> inkBounds (const juce::Image&, juce::Rectangle<int> area, juce::Colour background, int tolerance = 6);
} // namespace larkhelm::test
