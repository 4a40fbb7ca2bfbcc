#include "BenchSupport.h"

#include <cstdlib>

namespace larkhelm::bench
{
SandboxHome::SandboxHome()
    : root (juce::File::createTempFile ("larkhelm-bench-home"))
{
    root.createDirectory();
    const auto home = root.getChildFile ("home");
    home.getChildFile ("Desktop").createDirectory();

    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DESKTOP_DIR", home.getChildFile ("Desktop").getFullPathName().toRawUTF8(), 1);
}

SandboxHome::~SandboxHome()
{
    root.deleteRecursively();
}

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

    while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
        firstLine << c;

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
    process.kill();
    process.waitForProcessToFinish (5000);
    dataFolder.deleteRecursively();
}

juce::String BenchService::control (const juce::String& method, const juce::String& pathAndQuery, const juce::MemoryBlock& body) const
{
    // A plain HTTP/1.1 exchange: the client under measurement stays out of the control calls.
    juce::StreamingSocket socket;

    if (port <= 0 || ! socket.connect ("127.0.0.1", port, 5000))
        return {};

    juce::MemoryOutputStream head;
    head << method << " /" << pathAndQuery.trimCharactersAtStart ("/") << " HTTP/1.1\r\n"
         << "Host: 127.0.0.1:" << port << "\r\n"
         << "X-Larkhelm-Control: " << secret << "\r\n"
         << "Content-Type: application/octet-stream\r\n"
         << "Content-Length: " << (juce::int64) body.getSize() << "\r\n"
         << "Connection: close\r\n\r\n";

    if (socket.write (head.getData(), (int) head.getDataSize()) != (int) head.getDataSize())
        return {};

    for (size_t sent = 0; sent < body.getSize();)
    {
        const auto chunk = (int) juce::jmin ((size_t) (1 << 20), body.getSize() - sent);
        const auto written = socket.write (static_cast<const char*> (body.getData()) + sent, chunk);

        if (written <= 0)
            return {};

        sent += (size_t) written;
    }

    juce::MemoryOutputStream answer;
    char buffer[65536];

    for (;;)
    {
        const auto ready = socket.waitUntilReady (true, 30000);

        if (ready <= 0)
            break;

        const auto got = socket.read (buffer, sizeof (buffer), false);

        if (got <= 0)
            break;

        answer.write (buffer, (size_t) got);
    }

    const auto text = answer.toString();

    if (text.fromFirstOccurrenceOf (" ", false, false).getIntValue() != 200)
    {
        std::fprintf (stderr, "control %s %s failed: %s\n", method.toRawUTF8(), pathAndQuery.toRawUTF8(), text.substring (0, 200).toRawUTF8());
        return {};
    }

    return text.fromFirstOccurrenceOf ("\r\n\r\n", false, false);
}

void BenchService::setFault (const juce::String& endpoint, const juce::String& mode, int value)
{
    const auto json = "{\"endpoint\":\"" + endpoint + "\",\"mode\":\"" + mode + "\",\"count\":-1,\"value\":" + juce::String (value) + "}";
    control ("POST", "_control/faults", juce::MemoryBlock (json.toRawUTF8(), json.getNumBytesAsUTF8()));
}

bool BenchService::putFile (const juce::String& path, const juce::MemoryBlock& bytes) const
{
    return control ("POST", "_control/file?path=" + juce::URL::addEscapeChars (path, true), bytes).isNotEmpty();
}

bool writeSilentWav (const juce::File& target, int channels, double sampleRate, juce::int64 dataBytes)
{
    target.deleteFile();
    juce::FileOutputStream out (target);

    if (! out.openedOk())
        return false;

    const auto blockAlign = channels * 2;
    out.write ("RIFF", 4);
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
    return line.trim().getLargeIntValue() * 1024;
}
} // namespace larkhelm::bench
