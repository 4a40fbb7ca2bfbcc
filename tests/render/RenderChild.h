#pragma once

#include "support/ChildProgram.h"

#include <juce_core/juce_core.h>

namespace larkhelm::test
{
/** larkhelm-render run as a child process, with its standard output and error kept apart.
    It inherits this process's environment (the sandbox home, the local service's
    addresses) without DISPLAY, so every run also shows that it needs no X server.
*/
class RenderChild
{
public:
    struct Options
    {
        const char* token = nullptr;              ///< LARKHELM_TOKEN, or no such variable when null
        std::vector<std::string> environment;     ///< more variables, "NAME=value"
        std::vector<std::string> unset;           ///< variables it does not inherit, "NAME"
        std::optional<std::string> standardInput; ///< none: /dev/null
        bool errorsOnTerminal = false;            ///< standard error on a pseudo-terminal
    };

    /** token: the value of LARKHELM_TOKEN, or no such variable when it is null. */
    RenderChild (const juce::StringArray& arguments, const char* token);
    RenderChild (const juce::StringArray& arguments, Options);

    bool started() const { return child.started(); }

    /** Waits for the child's end while its output is read; false when it has not ended
        in time.
    */
    bool waitForExit (int timeoutMs = 120000) { return child.waitForExit (timeoutMs); }

    void sendSignal (int signalNumber) const { child.sendSignal (signalNumber); }

    /** The exit status, or -1 when the child did not exit normally. */
    int exitStatus() const { return child.exitCode().value_or (-1); }

    /** The signal the child died by, or 0. */
    int terminatingSignal() const { return child.terminatingSignal(); }

    juce::String standardOutput() const { return juce::String::fromUTF8 (child.standardOutput().data(), (int) child.standardOutput().size()); }
    juce::String standardError() const { return juce::String::fromUTF8 (child.standardError().data(), (int) child.standardError().size()); }

    /** Standard error's bytes as written, for what UTF-8 decoding would hide. */
    std::string standardErrorBytes() const { return child.standardError(); }

    /** The non-empty lines of standard output. */
    juce::StringArray outputLines() const;

    /** The lines of standard error that mention the text. */
    juce::StringArray errorLinesWith (const juce::String& text) const;

private:
    ChildProgram child;

    JUCE_DECLARE_NON_COPYABLE (RenderChild)
};

/** Runs larkhelm-render to its end. */
struct RenderRun
{
    int status = -1;
    juce::StringArray results; ///< standard output's lines
    juce::String errors;       ///< standard error
};

RenderRun runRender (const juce::StringArray& arguments, const char* token);
RenderRun runRender (const juce::StringArray& arguments, RenderChild::Options);
} // namespace larkhelm::test
