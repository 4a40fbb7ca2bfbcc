#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
/** Points HOME and the XDG folders of this process at a fresh temporary folder, which
    is removed when the process exits (unless LARKHELM_KEEP_SANDBOX is 1). Called once,
    first thing in main; child processes inherit the sandbox's environment.
*/
void enterSandboxHome();

/** The sandbox's home folder. */
juce::File sandboxHome();

/** A new empty folder inside the sandbox for one test's files. */
juce::File freshFolder (const juce::String& name);

/** Every file and folder below the folder, as paths relative to it, sorted. */
juce::StringArray entriesBelow (const juce::File& folder);

/** Pumps the message loop until the predicate holds or the time runs out. */
bool runUntil (std::function<bool()> predicate, int timeoutMs);

/** Pumps the message loop for the given time. */
void pumpMessages (int milliseconds);

/** Pumps the message loop until every message posted before the call has been
    delivered: a marker posted now runs only after them. Use it before asserting that
    something posted did not happen, or happened only once.
*/
bool flushMessages();
} // namespace larkhelm::test
