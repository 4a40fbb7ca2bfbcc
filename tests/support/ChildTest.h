#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
struct ChildTestResult
{
    juce::uint32 exitCode = 1;
    juce::String output; // standard output and error together
};

/** This program's own file. Read from /proc, since JUCE derives it from how the program
    was started, which a relative path and a later change of folder make wrong.
*/
inline juce::File thisExecutable()
{
    return juce::File ("/proc/self/exe").getLinkedTarget();
}

/** Runs tests of this same binary in a child process, with extra environment set by
    a shell prefix such as "env -u DBUS_SESSION_BUS_ADDRESS NAME=value".
*/
inline ChildTestResult runChildTests (const juce::String& environmentPrefix, const juce::String& filter, int timeoutMs)
{
    const auto self = thisExecutable();
    const auto script = environmentPrefix + " " + self.getFullPathName().quoted()
                      + " --gtest_filter=" + filter + " 2>&1";

    ChildTestResult result;
    juce::ChildProcess child;

    if (! child.start (juce::StringArray { "/bin/sh", "-c", script }))
        return result;

    result.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (timeoutMs);
    result.exitCode = child.getExitCode();
    return result;
}
} // namespace larkhelm::test
