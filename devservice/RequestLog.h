#pragma once

#include "HttpText.h"

#include <httplib.h>

#include <deque>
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
    juce::String body;  // small bodies that are not multipart
    juce::String fault; // the fault mode applied, if any
};

/** The requests received, oldest first, at most `capacity` of them (the oldest are
    dropped; sequence numbers keep increasing). A record can be filled in after it was
    added: uploads are recorded when their headers arrive and completed when their body
    has been read, and every record learns when its answer has been sent. Thread safe.
*/
class RequestLog
{
public:
    static constexpr int capacity = 10000;

    /** `recordSecrets`: keep Authorization headers as sent instead of redacting them. */
    explicit RequestLog (bool recordSecrets);

    /** Adds a record with "answered" false and returns its sequence number. */
    int add (const httplib::Request&, const ReceivedRequest&);

    /** Sets members of a record, if it is still kept. */
    void update (int sequence, const juce::NamedValueSet& members);

    /** Replaces the body's description of a record (fields, parts, sizes, fault). */
    void describeBody (int sequence, const ReceivedRequest&);

    void clear();

    /** The JSON array served at /_control/requests, as text. */
    std::string toJsonText() const;

private:
    juce::DynamicObject* find (int sequence) const;

    const bool keepSecrets;
    mutable std::mutex lock;
    std::deque<juce::var> entries;
    int nextSequence = 1;
};
} // namespace larkhelm::devservice
