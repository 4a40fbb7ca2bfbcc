/*
 * Finds a catalogue's model record by exact, case-sensitive artist name, and lists the distinct
 * names.
 */
#include "ArtistChoice.h"

#include "service/api/CatalogueIds.h"

namespace larkhelm
{
juce::ValueTree findArtistRecord (const juce::ValueTree& catalogue, const juce::String& artistName)
{
    for (const auto& record : catalogue.getChildWithName (ids::models))
        if (record[ids::artistName].toString() == artistName)
            return record;

    return {};
}

juce::StringArray artistNames (const juce::ValueTree& catalogue)
{
    juce::StringArray names;

    for (const auto& record : catalogue.getChildWithName (ids::models))
        names.addIfNotAlreadyThere (record[ids::artistName].toString());

    // A record without the property reads as an empty text, which must not be listed as an artist.
    names.removeEmptyStrings();
    return names;
}
} // namespace larkhelm
