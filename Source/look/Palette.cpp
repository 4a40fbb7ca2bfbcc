#include "look/Palette.h"

namespace palette
{
// Written as literal ARGB values, so that no constant depends on the order in which
// the others are set up when the module loads.
const juce::Colour basePurple { 0xFF16001F };
const juce::Colour editorBackground { 0xFF280038 }; // basePurple.withBrightness (0.22f)
const juce::Colour panelBackground { 0xFF1B0026 };  // basePurple.withBrightness (0.15f)
const juce::Colour textLavender { 0xFFF3D6FF };
const juce::Colour labelLavender { 0xFFEBB8FF };
const juce::Colour faintLavender { 0x26EBB8FF };
const juce::Colour accentMagenta { 0xFFE610EA };
const juce::Colour trackViolet { 0x3FCE52FF };
const juce::Colour clearColour {};
const juce::Colour recordRed { 0xFFF0304F }; // the Record button, red as recorders have it
} // namespace palette
