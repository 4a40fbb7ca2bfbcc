#pragma once

#include "service/net/Transfer.h"

namespace larkhelm
{
/** What the user reads when a service request got no answer (see unreachableReason()). */
namespace outcomeTexts
{
inline const juce::String cannotReach { "Cannot reach the service" };

/** No trusted secure connection (TransferReason::notSecure). */
inline const juce::String cannotReachSecurely { "Cannot reach the service securely" };

inline const juce::String uploadFailed { "Upload Failed" };
} // namespace outcomeTexts

/** An alert's text: its first line, and the reason as the second. */
inline juce::String alertWithReason (const juce::String& title, const juce::String& reason)
{
    return title + "\n" + reason;
}
} // namespace larkhelm
