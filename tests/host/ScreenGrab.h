#pragma once

#include <juce_graphics/juce_graphics.h>

namespace larkhelm::host
{
/** What the X server shows in the area of the screen, as a person would see it: the
    plug-in's window is a window of its own inside the host's, which the host's JUCE
    cannot draw into an image of its own. An invalid image when the display cannot be read.
*/
juce::Image grabScreen (juce::Rectangle<int> area);

/** How many windows the X server shows right on the screen (mapped children of the root
    window): a tooltip or an alert of the plug-in is one of its own.
*/
int shownTopLevelWindows();

/** The pixels that differ between the same area of two images. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);
} // namespace larkhelm::host
