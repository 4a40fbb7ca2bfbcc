#pragma once

#include "RequestLog.h"

namespace larkhelm::devservice
{
/** An upload's multipart body as read from the connection: text fields in memory, the
    file part streamed to a scratch file.
*/
struct UploadBody
{
    juce::String error;     // empty when the body was read whole and could be used
    bool readWhole = false; // every byte arrived and the multipart framing was sound
    int errorStatus = 400;
    NameValueList fields;
    std::vector<ReceivedPart> parts;
    juce::int64 bodySize = -1;
    juce::File storedFile; // the "upload" part's bytes, when there was one
    juce::String uploadFileName;
};

/** Reads the body of an upload request. The caller owns `storedFile` afterwards.
    `onProgress` hears the bytes of the parts' contents read so far after every piece;
    returning false stops reading (the body then counts as not whole).
*/
UploadBody readUpload (const httplib::Request&, httplib::Response&, const httplib::ContentReader&, const juce::File& scratchFolder,
                       const std::function<bool (juce::int64 bytesRead)>& onProgress);
} // namespace larkhelm::devservice
