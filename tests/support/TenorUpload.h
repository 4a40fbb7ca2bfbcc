#pragma once

#include "service/api/CatalogueIds.h"
#include "service/api/ServiceRequests.h"

namespace larkhelm::test
{
/** The upload of a file in the voice of the local service's Tenor, by its GPU model. */
inline larkhelm::UploadFields tenorFields (const juce::File& take)
{
    larkhelm::UploadFields fields;
    fields.record = juce::ValueTree (ids::object);
    fields.record.setProperty (ids::modelIdGPU, "gpu-tenor", nullptr);
    fields.artistName = "Tenor";
    fields.file = take;
    return fields;
}
} // namespace larkhelm::test
