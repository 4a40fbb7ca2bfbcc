#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace larkhelm::test
{
/** The editor as it would appear on screen, at scale 1. */
juce::Image snapshotOf (juce::Component&);

/** How many pixels of the area differ from the colour by more than the tolerance in any
    channel.
*/
int pixelsDifferingFrom (const juce::Image&, juce::Rectangle<int> area, juce::Colour, int tolerance = 6);

/** True when both images hold the same pixels in the area. */
bool sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

/** The smallest rectangle holding every pixel of the area that differs from the colour,
    or an empty rectangle when there is none.
*/
juce::Rectangle<int> inkBounds (const juce::Image&, juce::Rectangle<int> area, juce::Colour background, int tolerance = 6);
} // namespace larkhelm::test
