#pragma once

#include "service/net/Transfer.h"

namespace larkhelm
{
/** What the user reads when a service request got no answer. */
namespace outcomeTexts
{
inline const juce::String cannotReach { "Cannot reach the service" };

/** No trusted secure connection: an untrusted certificate or a failed TLS handshake. */
inline const juce::String cannotReachSecurely { "Cannot reach the service securely" };

inline const juce::String uploadFailed { "Upload Failed" };
} // namespace outcomeTexts

/** The line under the token entry (or an alert's second line) for a request that got no answer. */
inline juce::String unreachableText (const TransferOutcome& outcome)
{
    return outcome.secureConnectionFailed ? outcomeTexts::cannotReachSecurely : outcomeTexts::cannotReach;
}

/** An alert's text: its first line, and the reason as the second. */
inline juce::String alertWithReason (const juce::String& title, const juce::String& reason)
{
    return title + "\n" + reason;
}
} // namespace larkhelm
