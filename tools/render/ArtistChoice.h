#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace larkhelm
{
/** The first model record of the catalogue whose "artistName" is exactly the name, or an
    invalid tree when none is.
*/
juce::ValueTree findArtistRecord (const juce::ValueTree& catalogue, const juce::String& artistName);

/** The catalogue's artist names in its order, each once. */
juce::StringArray artistNames (const juce::ValueTree& catalogue);
} // namespace larkhelm
