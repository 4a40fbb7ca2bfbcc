#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace larkhelm::bench
{
/** larkhelm-devservice on a free loopback port for one measurement, with the environment
    of this process pointed at it; stopped (and its data folder removed) on destruction.
*/
class BenchService
{
public:
    BenchService (double jobSeconds, int latencyMs);
    ~BenchService();

    bool isReady() const { return port > 0; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port) + "/"; }
    juce::String uploadUrl() const { return baseUrl() + "v1/upload-infer/"; }
    static juce::String token() { return "bench-token"; }

    /** One control call with the service's secret; the answer's body, empty on failure. */
    juce::String control (const juce::String& method, const juce::String& pathAndQuery, const juce::MemoryBlock& body = {}) const;

    void setFault (const juce::String& endpoint, const juce::String& mode, int value);

    /** Where the service keeps what it serves: a file put at results/X/Y is served at /results/X/Y. */
    juce::File folder() const { return dataFolder; }

    /** Serves the bytes at the path (under /results/ etc.); true when taken. */
    bool putFile (const juce::String& path, const juce::MemoryBlock& bytes) const;

private:
    juce::ChildProcess process;
    juce::File dataFolder;
    int port = 0;
    juce::String secret;
};

/** Xvfb runs without a window manager, so some atoms JUCE names do not exist; ignore the
    errors that brings, as the test program does, instead of letting Xlib end the process.
    Call after windows open.
*/
void ignoreXErrors();

/** A WAV header for 16-bit PCM followed by the given number of zero bytes of samples. */
bool writeSilentWav (const juce::File& target, int channels, double sampleRate, juce::int64 dataBytes);

/** Writes the given number of pseudo-random bytes. */
bool writeFilledFile (const juce::File& target, juce::int64 bytes);

/** The process's resident memory now, from /proc/self/status, in bytes. */
juce::int64 residentBytes();

/** Runs the message loop in slices of sliceMs until done() holds; false when timeoutMs
    passed first.
*/
bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs, int sliceMs = 5);
} // namespace larkhelm::bench
