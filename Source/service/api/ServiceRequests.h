#pragma once

#include "service/net/Transfer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace larkhelm
{
/** What the upload of a render sends besides the token. */
struct UploadFields
{
    juce::ValueTree record; ///< the chosen model record; an invalid tree reads as empty fields
    bool autoPredict = false;
    double pitch = 0.0; ///< the pitch slider's value
    juce::String artistName;
    juce::File file;

    /** The file is a recording of ours (a take), sent in the form the service asks for:
        a 16-bit 44.1 kHz WAV, converted while it is sent. A file the user chose goes as it is.
    */
    bool sendInServiceForm = false;
};

/** The upload: a multipart POST to uploadEndpointUrl() with the bearer header, the text
    parts "modelIdGPU" (or "modelId"), "auto_transpose", "transpose", "modelVersion",
    "artistName" in that order, then the file streamed from disk as the part "upload"
    typed "audio/wav" (a take converted on the way, see UploadFields); 25000 ms to connect. The answer (at most 1 MiB) goes to memory.
*/
TransferRequest buildUploadRequest (const UploadFields& fields, const juce::String& token);

/** The status poll of a job: a url-encoded POST of "infer_hash" to webBaseUrl() +
    "api/infer/" + the id, with the bearer header; 5000 ms to connect; answer at most 1 MiB.
*/
TransferRequest buildPollRequest (int inferId, const juce::String& inferHash, const juce::String& token);

/** The catalogue: GET webBaseUrl() + "api/db/models" with the bearer header; 5000 ms to
    connect; answer at most 32 MiB.
*/
TransferRequest buildCatalogueRequest (const juce::String& token);

/** A file the service handed back (a result, a picture, a clip), fetched without the
    token into target: 5 s to connect, and a transfer slower than 1 KiB/s for 30 s fails.
    maxBytes < 0 means no limit.
*/
TransferRequest buildFileDownload (const juce::URL& address, const juce::File& target, juce::int64 maxBytes = -1);

/** Reads a whole answer, whatever its HTTP status, into a new tree of type "resp":
    the scalar members of a JSON object become its properties. A body that is not JSON
    gives a tree without properties.
*/
juce::ValueTree readAnswer (juce::InputStream& answer);

/** The same for a transfer's answer. Only an answer that arrived whole and within its
    size limit is read; anything else reads as a body that is not JSON.
*/
juce::ValueTree readAnswer (const TransferOutcome& answer);

/** The job id when the answer's "id" names one the service can mean: a whole number
    (or a fraction truncated toward zero, or a text of digits) from 0 to 2147483647.
    Nothing for a missing, negative, larger or non-numeric id, which would otherwise stop
    polling at once or wrap into another job's id.
*/
std::optional<int> readJobId (const juce::ValueTree& answer);
} // namespace larkhelm
