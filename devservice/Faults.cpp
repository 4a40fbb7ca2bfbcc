/*
 * Keeps at most one fault per endpoint and hands it out to requests. apply() breaks the JSON down
 * to single entries, which applyOne() checks completely before it takes the lock and replaces what
 * that endpoint had. take() then gives a request its own copy and counts the stored fault down,
 * while describe() reports what is left. The map is touched only under the lock, so faults can
 * change while requests are being handled.
 */
#include "Faults.h"

namespace larkhelm::devservice
{
namespace
{
constexpr std::pair<FaultMode, const char*> modeNames[] {
    { FaultMode::none, "none" },
    { FaultMode::delay, "delay" },
    { FaultMode::nonjson, "nonjson" },
    { FaultMode::missing, "missing" },
    { FaultMode::drop, "drop" },
    { FaultMode::error, "error" },
    { FaultMode::truncate, "truncate" },
    { FaultMode::slow, "slow" },
    { FaultMode::redirect, "redirect" },
    { FaultMode::hold, "hold" },
    { FaultMode::throttle, "throttle" },
    { FaultMode::answer, "answer" },
    { FaultMode::announce, "announce" },
};
} // namespace

const juce::StringArray& faultEndpoints()
{
    static const juce::StringArray endpoints { "catalogue", "upload", "poll", "result", "image", "clip" };
    return endpoints;
}

std::optional<FaultMode> faultModeFromName (const juce::String& name)
{
    // The match is exact, so "Drop", or an absent mode read as empty text, finds nothing and
    // applyOne() refuses the entry.
    for (const auto& [mode, modeName] : modeNames)
        if (name == modeName)
            return mode;

    return std::nullopt;
}

juce::String nameOfFaultMode (FaultMode mode)
{
    for (const auto& [candidate, modeName] : modeNames)
        if (candidate == mode)
            return modeName;

    return "none";
}

juce::String FaultTable::apply (const juce::var& json)
{
    if (auto* array = json.getArray())
    {
        // Entries take effect one by one: if the second of three is refused, the first stays set
        // and the third is never read.
        for (const auto& item : *array)
            if (auto error = apply (item); error.isNotEmpty())
                return error;

        return {};
    }

    auto* object = json.getDynamicObject();

    if (object == nullptr)
        return "expected a JSON object or array";

    if (object->hasProperty ("endpoint"))
        return applyOne (json["endpoint"].toString(), json);

    for (const auto& property : object->getProperties())
        if (auto error = applyOne (property.name.toString(), property.value); error.isNotEmpty())
            return error;

    return {};
}

juce::String FaultTable::applyOne (const juce::String& endpoint, const juce::var& settings)
{
    if (! faultEndpoints().contains (endpoint))
        return "unknown endpoint \"" + endpoint + "\", expected one of " + faultEndpoints().joinIntoString (", ");

    // Plain text is short for the mode, so {"poll": "drop"} means the same as {"poll": {"mode":
    // "drop"}}.
    const auto modeName = settings.isString() ? settings.toString() : settings["mode"].toString();
    const auto mode = faultModeFromName (modeName);

    if (! mode.has_value())
        return "unknown mode \"" + modeName + "\"";

    if (*mode == FaultMode::throttle && (endpoint != "upload" || (int) settings.getProperty ("value", 0) <= 0))
        return "throttle applies to the upload endpoint and needs a rate in bytes per second as \"value\"";

    Fault fault;
    fault.mode = *mode;

    if (settings.hasProperty ("count"))
        fault.count = (int) settings["count"];

    fault.value = (int) settings.getProperty ("value", 0);
    fault.location = settings["location"].toString();
    fault.body = settings["body"].toString();
    fault.retryAfter = settings["retryAfter"].toString();

    const std::scoped_lock guard (lock);

    // A count of 0 must not be stored: take() counts down only from above 0, so the fault would
    // never run out, just like -1.
    if (fault.mode == FaultMode::none || fault.count == 0)
        faults.erase (endpoint);
    else
        faults[endpoint] = fault;

    return {};
}

void FaultTable::clear()
{
    const std::scoped_lock guard (lock);
    faults.clear();
}

std::optional<Fault> FaultTable::take (const juce::String& endpoint, bool onPrimaryAddress)
{
    const std::scoped_lock guard (lock);
    const auto found = faults.find (endpoint);

    if (found == faults.end())
        return std::nullopt;

    // Returns before the countdown, so a request on the second address does not use up the
    // redirect's count.
    if (found->second.mode == FaultMode::redirect && ! onPrimaryAddress)
        return std::nullopt;

    // Copied first, because erase() below destroys the stored fault. With a count of 2, the first
    // request leaves 1, the second reaches 0 and removes the entry, and the third gets nothing.
    auto fault = found->second;
    fault.endpoint = endpoint;

    if (found->second.count > 0 && --found->second.count == 0)
        faults.erase (found);

    return fault;
}

juce::var FaultTable::describe() const
{
    const std::scoped_lock guard (lock);
    auto* object = new juce::DynamicObject();

    for (const auto& [endpoint, fault] : faults)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("mode", nameOfFaultMode (fault.mode));
        item->setProperty ("count", fault.count);
        item->setProperty ("value", fault.value);

        if (fault.location.isNotEmpty())
            item->setProperty ("location", fault.location);

        object->setProperty (endpoint, juce::var (item));
    }

    return juce::var (object);
}
} // namespace larkhelm::devservice
