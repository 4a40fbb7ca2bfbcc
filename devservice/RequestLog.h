#pragma once

#include "HttpText.h"

#include <httplib.h>

#include <mutex>

namespace larkhelm::devservice
{
/** One part of a multipart body as it came over the wire. */
struct ReceivedPart
{
    juce::String name;
    juce::String filename;
    juce::String contentType;
    juce::int64 size = 0;
    bool isFile = false;
    juce::String value; // text parts only
};

/** What the service saw of one request, for tests to check what the client sent. */
struct ReceivedRequest
{
    juce::String address;  // the local address it arrived on
    juce::String endpoint; // catalogue, upload, poll, result, image, clip, or empty
    NameValueList fields;  // form fields: text parts or a url-encoded body
    std::vector<ReceivedPart> parts;
    juce::int64 bodySize = -1;
    juce::String body;     // small bodies that are not multipart
    juce::String fault;    // the fault mode applied, if any
};

/** Every request received, oldest first. Thread safe. */
class RequestLog
{
public:
    void add (const httplib::Request&, const ReceivedRequest&);
    void clear();

    /** The JSON array served at /_control/requests. */
    juce::var toJson() const;

private:
    mutable std::mutex lock;
    juce::Array<juce::var> entries;
    int nextSequence = 1;
};
} // namespace larkhelm::devservice
