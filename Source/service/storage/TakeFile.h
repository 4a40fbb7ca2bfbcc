#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace larkhelm
{
/** Where recorded takes go: the child "Takes" of the result folder. */
juce::File takeFolder();

/** The name of a take started at the given local time: "Take <date> <time>.wav", for
    instance "Take 2025-03-07 14-05-09.wav" (no ":", which some file systems refuse).
*/
juce::String takeFileName (juce::Time startedAt);

/** A take's time as its controls and messages show it: minutes and seconds, "1:23". */
juce::String takeTimeText (double seconds);

/** Creates the take folder when needed and the take's file, empty and exclusively, never
    one that exists: takeFileName(), or that name followed by "(2)", "(3)" and so on.
    Nothing when the folder cannot hold it.
*/
std::optional<juce::File> reserveTakeFile (juce::Time startedAt, const juce::File& folder = takeFolder());
} // namespace larkhelm
