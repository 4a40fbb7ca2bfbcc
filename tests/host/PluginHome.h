#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::host
{
/** Leaves the token in the plug-in's settings file, as a user who pasted it before would
    have left it; the plug-in moves it into protected storage on reading. False when the
    file cannot be written.
*/
bool storeToken (const juce::String& token);

/** The preview clips in the plug-in's asset cache (below "clips", under their paths). */
int cachedClips();
} // namespace larkhelm::host
