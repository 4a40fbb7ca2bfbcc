#pragma once

#include "support/ChildProgram.h"

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
struct ChildTestResult
{
    juce::uint32 exitCode = 1; ///< also 1 when the child did not end in time or died by a signal
    juce::String output;       ///< standard output and error together
};

/** This program's own file. Read from /proc, since JUCE derives it from how the program
    was started, which a relative path and a later change of folder make wrong.
*/
inline juce::File thisExecutable()
{
    return juce::File ("/proc/self/exe").getLinkedTarget();
}

/** Starts tests of this same binary in a child process, with extra environment set by
    a shell prefix such as "env -u DBUS_SESSION_BUS_ADDRESS NAME=value".
*/
inline std::unique_ptr<ChildProgram> startChildTests (const juce::String& environmentPrefix, const juce::String& filter)
{
    const auto script = environmentPrefix + " " + thisExecutable().getFullPathName().quoted() + " --gtest_filter=" + filter;

    ChildProgram::Options options;
    options.arguments = { "/bin/sh", "-c", script.toStdString() };
    options.environment = ChildProgram::environmentWith ({}, {});
    options.errorsWithOutput = true;
    return std::make_unique<ChildProgram> (std::move (options));
}

/** Waits for a child of startChildTests; one that has not ended in time is killed, and
    its output so far is kept with a line that says so.
*/
inline ChildTestResult finishChildTests (ChildProgram& child, int timeoutMs)
{
    ChildTestResult result;
    const auto ended = child.waitForExit (timeoutMs);
    result.output = juce::String::fromUTF8 (child.standardOutput().c_str());

    if (! ended)
        result.output << "\n[child did not end within " << timeoutMs << " ms]";
    else if (child.terminatingSignal() != 0)
        result.output << "\n[child ended by signal " << child.terminatingSignal() << "]";
    else if (child.exitCode().has_value())
        result.exitCode = (juce::uint32) *child.exitCode();

    return result;
}

/** Runs tests of this same binary in a child process (see startChildTests). */
inline ChildTestResult runChildTests (const juce::String& environmentPrefix, const juce::String& filter, int timeoutMs)
{
    const auto child = startChildTests (environmentPrefix, filter);
    return finishChildTests (*child, timeoutMs);
}
} // namespace larkhelm::test
