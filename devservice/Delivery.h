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

/** True for the modes that replace the normal answer entirely, so its side effects are skipped. */
bool replacesAnswer (const std::optional<Fault>&);
} // namespace larkhelm::devservice
