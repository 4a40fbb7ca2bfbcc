#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** What the upload of a render sends besides the token. */
struct UploadFields
{
    juce::ValueTree record;     ///< the chosen model record; an invalid tree reads as empty fields
    bool autoPredict = false;
    double pitch = 0.0;         ///< the pitch slider's value
    juce::String artistName;
    juce::File file;
};

/** The upload request: uploadEndpointUrl() with the text parts "modelIdGPU" (or
    "modelId"), "auto_transpose", "transpose", "modelVersion", "artistName" in that
    order, then the file as the part "upload" typed "audio/wav". Send it with
    juce::URL::ParameterHandling::inPostData.
*/
juce::URL buildUploadRequest (const UploadFields& fields);

/** The status poll of a job: webBaseUrl() + "api/infer/" + the id, with the one
    parameter "infer_hash". Send it with juce::URL::ParameterHandling::inPostData.
*/
juce::URL buildPollRequest (int inferId, const juce::String& inferHash);

/** Opens a request to the service with the bearer header.

    Returns nullptr when the connection fails or times out, and also, without any
    connection attempt, when the address may not carry the token (see mayCarryToken()).
    JUCE follows up to five redirects; the transfer library drops the Authorization
    header whenever a redirect changes the host, the port or the scheme.
*/
std::unique_ptr<juce::InputStream> openServiceStream (const juce::URL& address,
                                                      const juce::String& token,
                                                      int timeoutMs,
                                                      juce::URL::ParameterHandling parameterHandling);

/** Reads a whole answer, whatever its HTTP status, into a new tree of type "resp":
    the scalar members of a JSON object become its properties. A body that is not JSON
    gives a tree without properties.
*/
juce::ValueTree readAnswer (juce::InputStream& answer);

/** The job id of an upload answer: its "id" converted to int as juce::var converts it,
    except that a floating-point value is truncated toward zero and held within int's
    range (0 when it is not finite), where juce::var's own conversion is undefined.
*/
int readInferId (const juce::ValueTree& answer);
