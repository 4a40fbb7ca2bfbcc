// Any body of an upload or poll answer through readAnswer, read the way the render job
// reads it: "id" as int, "infer_hash" and "audio_file_path" as text, the address rebuilt.
#include "service/api/CatalogueIds.h"
#include "service/text/AddressEscaping.h"
#include "service/net/ServiceConfig.h"
#include "service/api/ServiceRequests.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    larkhelm::fuzz::enterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    larkhelm::fuzz::runOnSmallStack ([&] {
        juce::MemoryInputStream body (data, size, false);
        const auto answer = larkhelm::readAnswer (body);

        if (answer.getType() != ids::resp)
            larkhelm::fuzz::fail ("the answer is a tree of type resp", answer.getType().toString());

        // The upload answer.
        if (answer.hasProperty (ids::id))
        {
            const auto jobId = larkhelm::readJobId (answer);
            const auto inferHash = answer[ids::inferHash].toString();

            if (jobId.has_value() && *jobId < 0)
                larkhelm::fuzz::fail ("a job id is never negative", juce::String (*jobId));

            (void) larkhelm::buildPollRequest (jobId.value_or (0), inferHash, "token").url;
        }

        // The poll answer.
        if (answer.hasProperty (ids::audioFilePath))
        {
            const auto url = larkhelm::rebuildResultUrl (answer[ids::audioFilePath].toString());

            if (! url.isEmpty())
                (void) larkhelm::isFetchableAddress (url);
        }
    });

    return 0;
}
