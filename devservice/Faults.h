#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>

namespace larkhelm::devservice
{
/** How an endpoint misbehaves on purpose, for tests of the client's failure paths. */
enum class FaultMode
{
    none,
    delay,    // wait `value` ms, then answer normally
    nonjson,  // status 200 with a body that is not JSON
    missing,  // valid JSON without the member that decides success
    drop,     // close the connection without answering
    error,    // status `value` (a 4xx or 5xx, default 500) with an HTML error page
    truncate, // announce the full length, send `value` bytes (default: half), then close
    slow,     // send `value` bytes (default 4096) every 100 ms
    redirect, // 302 (or `value` when it is a redirect status) to `location`
    hold,     // record the request, then answer only once released (or the service stops)
    throttle, // uploads: read the body at `value` bytes per second
    answer,   // status `value` (default 200) with `body` as JSON, and `retryAfter` as Retry-After when set
    announce  // a Content-Length of `value` MiB (default 1), the real body, then close
};

struct Fault
{
    FaultMode mode = FaultMode::none;
    int count = -1; // the next `count` requests, or every request when negative
    int value = 0;
    juce::String location;      // redirect target; empty means the same target on 127.0.0.2
    juce::String body;          // answer: the body sent
    juce::String retryAfter;    // answer: the Retry-After header, when not empty
    juce::String endpoint;      // the endpoint whose request took it
    juce::int64 holdTicket = 0; // for hold: the releases counted when the request took the fault
};

/** Endpoint keys that faults can be set on. */
const juce::StringArray& faultEndpoints();

std::optional<FaultMode> faultModeFromName (const juce::String& name);
juce::String nameOfFaultMode (FaultMode);

/** The faults currently set, one per endpoint; shared by all connection threads. */
class FaultTable
{
public:
    /** Reads {"endpoint":..,"mode":..,"count":..,"value":..,"location":..}, an array of
        those, or an object keyed by endpoint whose values hold the other members.
        Returns an error text, empty when everything was applied. Mode "none" clears.
    */
    juce::String apply (const juce::var& json);

    void clear();

    /** The fault for this request, counting it down. A redirect applies only to requests
        that arrive on the primary address, so the redirected request gets a normal answer.
    */
    std::optional<Fault> take (const juce::String& endpoint, bool onPrimaryAddress);

    juce::var describe() const;

private:
    juce::String applyOne (const juce::String& endpoint, const juce::var& settings);

    mutable std::mutex lock;
    std::map<juce::String, Fault> faults;
};
} // namespace larkhelm::devservice
