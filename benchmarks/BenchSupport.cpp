/*
 * Gives the benchmarks a local service to talk to, plus helpers for test files, memory readings
 * and the message loop. The service runs as a child process that picks its port and announces it,
 * with a secret, on its first line of output; the constructor waits for that line and then points
 * the environment's service URLs at it. Control calls carry the secret and do nothing without a
 * port, so a failed start shows up as empty answers.
 */
#include "BenchSupport.h"

#include <juce_events/juce_events.h>

#include <httplib.h>

#include <cstdio>
#include <dlfcn.h>

namespace larkhelm::bench
{
BenchService::BenchService (double jobSeconds, int latencyMs)
    : dataFolder (juce::File::createTempFile ("larkhelm-bench-service"))
{
    dataFolder.createDirectory();

    if (! process.start (juce::StringArray { LARKHELM_DEVSERVICE_PATH, "--port", "0", "--token", token(),
                                             "--data-dir", dataFolder.getFullPathName(),
                                             "--job-seconds", juce::String (jobSeconds),
                                             "--latency", juce::String (latencyMs) },
                         juce::ChildProcess::wantStdOut))
        return;

    juce::String firstLine;
    char c = 0;

    // Reads byte by byte to stop right at the line's end; a larger read could block waiting for
    // output that does not come. The loop also ends if the process closes its output.
    while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
        firstLine << c;

    // "LISTENING 40123 abc" gives the words "40123" and "abc". A line without that mark gives
    // none, and reading a missing word yields empty text, so the port becomes 0.
    const auto words = juce::StringArray::fromTokens (firstLine.fromFirstOccurrenceOf ("LISTENING ", false, false), " ", "");
    secret = words[1].trim();
    port = secret.isNotEmpty() ? words[0].getIntValue() : 0;

    if (port <= 0)
    {
        std::fprintf (stderr, "larkhelm-devservice wrote: %s\n", firstLine.toRawUTF8());
        return;
    }

    ::setenv ("LARKHELM_WEB_BASE_URL", baseUrl().toRawUTF8(), 1);
    ::setenv ("LARKHELM_UPLOAD_URL", uploadUrl().toRawUTF8(), 1);
}

BenchService::~BenchService()
{
    // The process has to be gone before its data folder is deleted, or it could still be writing
    // there.
    process.kill();
    process.waitForProcessToFinish (5000);
    dataFolder.deleteRecursively();
}

// Any method but "GET" is sent as a POST with the body. Returns the answer's text, or empty text
// on a failure, which is also what a 200 without a body looks like; putFile() relies on the text
// to tell success.
juce::String BenchService::control (const juce::String& method, const juce::String& pathAndQuery, const juce::MemoryBlock& body) const
{
    // cpp-httplib's client: the client under measurement stays out of the control calls.
    if (port <= 0)
        return {};

    httplib::Client client ("127.0.0.1", port);
    client.set_connection_timeout (5);
    client.set_read_timeout (30);
    client.set_write_timeout (30);

    const httplib::Headers headers { { "X-Larkhelm-Control", secret.toStdString() } };
    const auto target = ("/" + pathAndQuery.trimCharactersAtStart ("/")).toStdString();
    const auto answer = method == "GET" ? client.Get (target, headers)
                                        : client.Post (
                                            target, headers, body.getSize(),
                                            [&body] (size_t offset, size_t length, httplib::DataSink& sink) {
                                                // Called with a new offset until the whole body is
                                                // out, sending straight from the caller's block.
                                                return sink.write (static_cast<const char*> (body.getData()) + offset, length);
                                            },
                                            "application/octet-stream");

    if (! answer || answer->status != 200)
    {
        std::fprintf (stderr, "control %s %s failed: %s\n", method.toRawUTF8(), pathAndQuery.toRawUTF8(),
                      answer ? answer->body.substr (0, 200).c_str() : httplib::to_string (answer.error()).c_str());
        return {};
    }

    return juce::String::fromUTF8 (answer->body.data(), (int) answer->body.size());
}

void BenchService::setFault (const juce::String& endpoint, const juce::String& mode, int value)
{
    // Endpoint and mode go into the JSON unescaped, so they must hold no quotes or backslashes.
    const auto json = "{\"endpoint\":\"" + endpoint + "\",\"mode\":\"" + mode + "\",\"count\":-1,\"value\":" + juce::String (value) + "}";
    control ("POST", "_control/faults", juce::MemoryBlock (json.toRawUTF8(), json.getNumBytesAsUTF8()));
}

bool BenchService::putFile (const juce::String& path, const juce::MemoryBlock& bytes) const
{
    return control ("POST", "_control/file?path=" + juce::URL::addEscapeChars (path, true), bytes).isNotEmpty();
}

bool writeSilentWav (const juce::File& target, int channels, double sampleRate, juce::int64 dataBytes)
{
    // A FileOutputStream appends to an existing file, so the old one has to go first.
    target.deleteFile();
    juce::FileOutputStream out (target);

    if (! out.openedOk())
        return false;

    const auto blockAlign = channels * 2;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's head make 36, plus the samples.
    out.writeInt ((int) (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) sampleRate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);

    juce::HeapBlock<char> zeros (1 << 20, true);

    // Writes in steps of 1 MiB with a shorter last one: 2.5 MiB goes out as 1, 1 and 0.5.
    for (juce::int64 left = dataBytes; left > 0; left -= (1 << 20))
        if (! out.write (zeros, (size_t) juce::jmin (left, (juce::int64) (1 << 20))))
            return false;

    return true;
}

bool writeFilledFile (const juce::File& target, juce::int64 bytes)
{
    target.deleteFile();
    juce::FileOutputStream out (target);

    if (! out.openedOk())
        return false;

    // The fixed seed gives the same bytes on every run, so runs can be compared.
    juce::Random random (7);
    juce::HeapBlock<char> block (1 << 20);

    for (int i = 0; i < (1 << 20); ++i)
        block[i] = (char) random.nextInt (256);

    for (juce::int64 left = bytes; left > 0; left -= (1 << 20))
        if (! out.write (block, (size_t) juce::jmin (left, (juce::int64) (1 << 20))))
            return false;

    return true;
}

juce::int64 residentBytes()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // The kernel gives the value in kB and parsing stops at the unit: "20480 kB" becomes 20971520.
    // Where the file or line is missing the result is 0.
    return line.trim().getLargeIntValue() * 1024;
}

void ignoreXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    // Loaded at run time, so the program needs no link to X11 and this does nothing where the
    // library is absent. Xlib's default handler would end the process on an error.
    auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY);
    auto* set = x11 != nullptr ? reinterpret_cast<SetErrorHandler> (::dlsym (x11, "XSetErrorHandler")) : nullptr;

    if (set != nullptr)
        set ([] (void*, void*) { return 0; });
}
// Call on the message thread. The condition is asked before the clock, so one met during the last
// slice still counts, and the wait can overrun the timeout by about a slice.
bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs, int sliceMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs);
    }

    return true;
}
} // namespace larkhelm::bench
