/*
 * Derives an id from a model record and scans the list for the first row with that id; the record
 * lookup goes through the row lookup, so both agree.
 */
#include "service/api/ArtistRecords.h"

#include "service/api/CatalogueIds.h"

namespace larkhelm
{
juce::String artistIdOf (const juce::ValueTree& record)
{
    const auto gpuModel = record[ids::modelIdGPU].toString();

    if (gpuModel.isNotEmpty())
        return gpuModel;

    const auto model = record[ids::modelId].toString();

    // A record without either still has to be told apart from the others.
    if (model.isNotEmpty() || ! record.isValid())
        return model;

    // An artist named "7" becomes "name:7", distinct from a model id "7".
    return "name:" + record[ids::artistName].toString();
}

int rowOfArtist (const juce::ValueTree& modelList, const juce::String& id)
{
    // Only an invalid record yields an empty id, so no row could match.
    if (id.isEmpty())
        return -1;

    for (int i = 0; i < modelList.getNumChildren(); ++i)
        if (artistIdOf (modelList.getChild (i)) == id)
            return i;

    return -1;
}

juce::ValueTree findArtistById (const juce::ValueTree& modelList, const juce::String& id)
{
    // For -1, getChild returns an invalid tree.
    return modelList.getChild (rowOfArtist (modelList, id));
}
} // namespace larkhelm
