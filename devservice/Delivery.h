#pragma once

#include "Faults.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>

namespace larkhelm::devservice
{
/** Lets waits inside request handlers end early when the service shuts down. */
class StopSignal
{
public:
    /** Waits up to the given time; false when the service is stopping. */
    bool sleep (int milliseconds);
    void stop();
    bool stopping() const { return stopped.load(); }

private:
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> stopped { false };
};

/** Answers withheld by the hold fault. A held request takes a ticket when it takes its
    fault, before it is recorded, so that a release that follows the record always frees it.
*/
class AnswerHolds
{
public:
    /** Marks one answer of the endpoint as held from now on. */
    juce::int64 ticket (const juce::String& endpoint);

    /** Waits until a release covering the endpoint comes after the ticket, or the service stops. */
    void wait (const juce::String& endpoint, juce::int64 ticket);

    /** Frees every held answer, or only the endpoint's when it is not empty; returns how many it freed. */
    int release (const juce::String& endpoint);

    void stop();

private:
    bool released (const juce::String& endpoint, juce::int64 ticket) const;

    std::mutex lock;
    std::condition_variable wake;
    juce::int64 releases = 0;
    juce::int64 allReleasedAt = 0;
    std::map<juce::String, juce::int64> releasedAt;
    std::multimap<juce::String, juce::int64> held; // tickets whose requests have not yet answered
    bool stopped = false;
};

/** The normal answer of an endpoint: either a body in memory or a file. */
struct Payload
{
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    juce::File file; // when set, streamed instead of body
};

/** A JSON payload with the given status. */
Payload jsonPayload (const std::string& json, int status = 200);

/** Sends the payload, shaped by the fault when there is one. `missingBody` is the JSON
    that lacks the endpoint's deciding member; `redirectBase` is where a redirect goes
    by default ("http://127.0.0.2:<port>").
*/
void deliver (const httplib::Request&, httplib::Response&, Payload, const std::optional<Fault>&,
              const std::string& missingBody, const std::string& redirectBase, StopSignal&);

/** Closes the request's connection at once, so that the client gets no answer at all. */
bool dropConnection (const httplib::Request&);

/** True when the client has closed the request's connection (or reset it). */
bool peerHasClosed (const httplib::Request&);

/** True for the modes that replace the normal answer entirely, so its side effects are skipped. */
bool replacesAnswer (const std::optional<Fault>&);
} // namespace larkhelm::devservice
