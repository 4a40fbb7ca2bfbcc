#include "service/ServiceRequests.h"

#include "catalogue/CatalogueIds.h"
#include "catalogue/JsonToJuceReader.h"
#include "service/ServiceConfig.h"

#include <cmath>
#include <limits>

namespace
{
/** A number as a whole int (the slider value as whole steps, a job id), truncated
    toward zero and held within int's range; 0 when it is not finite.
*/
int wholeSteps (double pitch)
{
    if (! std::isfinite (pitch))
        return 0;

    constexpr auto lowest = (double) std::numeric_limits<int>::min();
    constexpr auto highest = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (lowest, highest, std::trunc (pitch));
}
} // namespace

juce::URL buildUploadRequest (const UploadFields& fields)
{
    juce::URL request (uploadEndpointUrl());

    const auto gpuModel = fields.record[ids::modelIdGPU].toString();
    const auto model = fields.record[ids::modelId].toString();

    if (gpuModel.isNotEmpty())
        request = request.withParameter ("modelIdGPU", gpuModel);
    else if (model.isNotEmpty())
        request = request.withParameter ("modelId", model);

    return request.withParameter ("auto_transpose", fields.autoPredict ? "true" : "false")
                  .withParameter ("transpose", juce::String (wholeSteps (fields.pitch)))
                  .withParameter ("modelVersion", fields.record[ids::version].toString())
                  .withParameter ("artistName", fields.artistName)
                  .withFileToUpload ("upload", fields.file, "audio/wav");
}

juce::URL buildPollRequest (int inferId, const juce::String& inferHash)
{
    return juce::URL (webBaseUrl() + "api/infer/" + juce::String (inferId))
        .withParameter ("infer_hash", inferHash);
}

std::unique_ptr<juce::InputStream> openServiceStream (const juce::URL& address,
                                                      const juce::String& token,
                                                      int timeoutMs,
                                                      juce::URL::ParameterHandling parameterHandling)
{
    if (! mayCarryToken (address))
        return nullptr;

    return address.createInputStream (juce::URL::InputStreamOptions (parameterHandling)
                                          .withExtraHeaders (bearerHeader (token))
                                          .withConnectionTimeoutMs (timeoutMs));
}

juce::ValueTree readAnswer (juce::InputStream& answer)
{
    juce::ValueTree tree (ids::resp);
    JsonToJuceReader reader;
    reader.parse (answer.readEntireStreamAsString(), tree);
    return tree;
}

int readInferId (const juce::ValueTree& answer)
{
    const auto& id = answer[ids::id];

    // juce::var turns a double into an int by a plain cast, undefined beyond int's range.
    return id.isDouble() ? wholeSteps ((double) id) : (int) id;
}
