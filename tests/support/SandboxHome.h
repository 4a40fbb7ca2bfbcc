#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
/** Points HOME and the XDG folders of this process at a fresh temporary folder.
    Called once, first thing in main; child processes inherit the sandbox.
*/
void enterSandboxHome();

/** The sandbox's home folder. */
juce::File sandboxHome();

/** A new empty folder inside the sandbox for one test's files. */
juce::File freshFolder (const juce::String& name);

/** Pumps the message loop until the predicate holds or the time runs out. */
bool runUntil (std::function<bool()> predicate, int timeoutMs);

/** Pumps the message loop for the given time. */
void pumpMessages (int milliseconds);
} // namespace larkhelm::test
