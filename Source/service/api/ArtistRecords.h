#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace larkhelm
{
/** An artist's id: the model the upload names, "modelIdGPU" or else "modelId". It stays
    with the artist when the catalogue is fetched again in another order, as a row index
    does not. A record that names neither model is known by its name.
*/
juce::String artistIdOf (const juce::ValueTree& record);

/** The record of the catalogue's model list whose id is given, or an invalid tree. */
juce::ValueTree findArtistById (const juce::ValueTree& modelList, const juce::String& id);

/** The row of that record in the model list, or -1. */
int rowOfArtist (const juce::ValueTree& modelList, const juce::String& id);
} // namespace larkhelm
