#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace larkhelm::test
{
/** larkhelm-render run as a child process, with its standard output and error kept apart
    in files. It inherits this process's environment (the sandbox home, the local service's
    addresses) without DISPLAY, so every run also shows that it needs no X server.
*/
class RenderChild
{
public:
    /** token: the value of LARKHELM_TOKEN, or no such variable when it is null. */
    RenderChild (const juce::StringArray& arguments, const char* token);

    /** Kills a child that is still running. */
    ~RenderChild();

    bool started() const { return pid > 0; }

    /** Waits for the child's end; false when it has not ended in time. */
    bool waitForExit (int timeoutMs = 120000);

    void sendSignal (int signalNumber) const;

    /** The exit status, or -1 when the child did not exit normally. */
    int exitStatus() const { return status; }

    juce::String standardOutput() const { return outFile.loadFileAsString(); }
    juce::String standardError() const { return errFile.loadFileAsString(); }

    /** The non-empty lines of standard output. */
    juce::StringArray outputLines() const;

    /** The lines of standard error that mention the text. */
    juce::StringArray errorLinesWith (const juce::String& text) const;

private:
    pid_t pid = -1;
    int status = -1;
    bool ended = false;
    juce::File outFile, errFile;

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
} // namespace test
