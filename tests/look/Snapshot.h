#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace larkhelm::test
{
/** Writes the image as <name>.png into build/snapshots, for people to look at; a
    picture with transparent parts can be laid over a background colour first.
*/
juce::File writePng (const juce::Image&, const juce::String& name, juce::Colour background = {});

/** Renders the component at scale 1, writes it as <name>.png and returns the picture. */
juce::Image writeComponentPng (juce::Component&, const juce::String& name);
} // namespace larkhelm::test
