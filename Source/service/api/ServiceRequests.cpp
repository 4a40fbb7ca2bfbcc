/*
 * Describes the transfers to the service as TransferRequest values and reads what comes back;
 * sending them is left to the caller. The upload, poll and catalogue requests start from one
 * shared base that adds the bearer header, the size limit and the time-outs, while a file download
 * is built on its own and carries no token. Answers become a "resp" tree, and readJobId() takes
 * from such a tree the id that buildPollRequest() puts into its address.
 */
#include "service/api/ServiceRequests.h"

#include "service/api/CatalogueIds.h"
#include "service/api/JsonToJuceReader.h"
#include "service/audiofile/ServiceFormStream.h"
#include "service/net/ServiceConfig.h"

#include <cmath>
#include <limits>

namespace larkhelm
{
namespace
{
constexpr juce::int64 oneMiB = (juce::int64) 1 << 20;

/** A number as a whole int (the slider value as whole steps, a job id), truncated
    toward zero and held within int's range; 0 when it is not finite.
*/
int truncatedToInt (double value)
{
    // NaN would pass through the clamp below, and converting it to int is undefined; an infinity
    // gives 0 as well, not a limit.
    if (! std::isfinite (value))
        return 0;

    // Both limits are exact in a double, so the clamped value fits an int: -3.7 gives -3 and 1e12
    // gives 2147483647.
    constexpr auto lowest = (double) std::numeric_limits<int>::min();
    constexpr auto highest = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (lowest, highest, std::trunc (value));
}

/** What JUCE's streams did with a connection time-out: that long to connect, and the
    transfer given up when under 100 bytes a second arrive for as many seconds.
*/
void applyServiceTimeout (TransferRequest& request, int timeoutMs)
{
    request.connectTimeoutMs = timeoutMs;
    request.lowSpeedBytesPerSecond = 100;
    // Rounded up, so a part of a second counts as a whole one: 25000 gives 25, 1500 gives 2.
    request.lowSpeedSeconds = (timeoutMs + 999) / 1000;
}

TransferRequest serviceRequest (const juce::String& url, TransferRequest::Method method, const juce::String& token, int timeoutMs,
                                juce::int64 maxAnswerBytes)
{
    TransferRequest request;
    request.url = url;
    request.method = method;
    request.rule = AddressRule::carriesToken;
    request.headers.add (bearerHeader (token));
    request.maxBodyBytes = maxAnswerBytes;
    applyServiceTimeout (request, timeoutMs);
    return request;
}
} // namespace

TransferRequest buildUploadRequest (const UploadFields& fields, const juce::String& token)
{
    auto request = serviceRequest (uploadEndpointUrl(), TransferRequest::Method::postMultipart, token, 25000, oneMiB);

    const auto gpuModel = fields.record[ids::modelIdGPU].toString();
    const auto model = fields.record[ids::modelId].toString();

    // The GPU model wins when the record names both; with neither, no model part is sent.
    if (gpuModel.isNotEmpty())
        request.formFields.push_back ({ "modelIdGPU", gpuModel });
    else if (model.isNotEmpty())
        request.formFields.push_back ({ "modelId", model });

    request.formFields.push_back ({ "auto_transpose", fields.autoPredict ? "true" : "false" });
    request.formFields.push_back ({ "transpose", juce::String (truncatedToInt (fields.pitch)) });
    request.formFields.push_back ({ "modelVersion", fields.record[ids::version].toString() });
    request.formFields.push_back ({ "artistName", fields.artistName });
    request.filePart = FilePart { "upload", fields.file, fields.file.getFileName(), "audio/wav", {} };

    // The file is captured by value, so the function does not depend on fields living on; the file
    // is opened only when openContent is called.
    if (fields.sendInServiceForm)
        request.filePart->openContent = [file = fields.file] { return openInServiceForm (file); };
    return request;
}

TransferRequest buildPollRequest (int inferId, const juce::String& inferHash, const juce::String& token)
{
    auto request = serviceRequest (webBaseUrl() + "api/infer/" + juce::String (inferId), TransferRequest::Method::postForm, token, 5000,
                                   oneMiB);
    request.formFields.push_back ({ "infer_hash", inferHash });
    return request;
}

TransferRequest buildCatalogueRequest (const juce::String& token)
{
    return serviceRequest (webBaseUrl() + "api/db/models", TransferRequest::Method::get, token, 5000, 32 * oneMiB);
}

TransferRequest buildFileDownload (const juce::URL& address, const juce::File& target, juce::int64 maxBytes)
{
    TransferRequest request;
    request.url = address.toString (true);
    request.rule = AddressRule::fetchable;
    request.connectTimeoutMs = 5000;
    request.lowSpeedBytesPerSecond = 1024;
    request.lowSpeedSeconds = 30;
    request.target = target;
    request.maxBodyBytes = maxBytes;
    return request;
}

juce::ValueTree readAnswer (juce::InputStream& answer)
{
    juce::ValueTree tree (ids::resp);
    JsonToJuceReader reader;
    reader.parse (answer.readEntireStreamAsString(), tree);
    return tree;
}

juce::ValueTree readAnswer (const TransferOutcome& answer)
{
    if (answer.result != TransferOutcome::Result::completed || answer.bodyTooLarge)
        return juce::ValueTree (ids::resp);

    // false means the bytes are not copied: the stream reads answer.body itself, which outlives it
    // here.
    juce::MemoryInputStream body (answer.body, false);
    return readAnswer (body);
}

std::optional<int> readJobId (const juce::ValueTree& answer)
{
    if (! answer.hasProperty (ids::id))
        return std::nullopt;

    const auto& id = answer[ids::id];
    double value = 0.0;

    // A bool counts as a number, so true reads as 1. Text must be bare digits once trimmed, so
    // "12.5" and "-1" give nothing, and the limit of ten digits keeps getLargeIntValue() from
    // overflowing.
    if (id.isInt() || id.isInt64() || id.isBool())
        value = (double) (juce::int64) id;
    else if (id.isDouble())
        value = std::trunc ((double) id);
    else if (const auto text = id.toString().trim(); text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() <= 10)
        value = (double) text.getLargeIntValue();
    else
        return std::nullopt;

    // Checked while still a double, since a cast from outside int's range is undefined: the text
    // "4294967296" has ten digits and is turned down here. A fraction was truncated before, so
    // -0.5 passes as 0.
    if (! std::isfinite (value) || value < 0.0 || value > (double) std::numeric_limits<int>::max())
        return std::nullopt;

    return (int) value;
}
} // namespace larkhelm
