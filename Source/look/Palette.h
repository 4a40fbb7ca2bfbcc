#pragma once

#include <juce_graphics/juce_graphics.h>

/** The named colours every component of the editor paints with. */
namespace palette
{
extern const juce::Colour basePurple;
extern const juce::Colour editorBackground;
extern const juce::Colour panelBackground;
extern const juce::Colour textLavender;
extern const juce::Colour labelLavender;
extern const juce::Colour faintLavender;
extern const juce::Colour accentMagenta;
extern const juce::Colour trackViolet;
extern const juce::Colour clearColour;
extern const juce::Colour recordRed;
} // namespace palette
