#include "BatchOutcome.h"

namespace larkhelm
{
int exitStatusFor (const BatchTally& tally)
{
    if (tally.interrupted)
        return exitStatus::interrupted;

    return tally.failed > 0 ? exitStatus::someFailed : exitStatus::allRendered;
}

juce::String failureReason (const juce::StringArray& alerts)
{
    juce::StringArray shown;

    // An alert's second line (its reason) joins its first: one line per file.
    for (const auto& alert : alerts)
        shown.add (juce::StringArray::fromLines (alert).joinIntoString (": "));

    shown.removeEmptyStrings();

    // One line each: an alert's title and its reason stand on one line here.
    for (auto& alert : shown)
        alert = alert.replace ("\n", ": ");

    return shown.isEmpty() ? juce::String ("Cannot reach the service") : shown.joinIntoString ("; ");
}
} // namespace larkhelm
