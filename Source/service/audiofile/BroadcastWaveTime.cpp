#include "service/audiofile/BroadcastWaveTime.h"

namespace larkhelm
{
namespace
{
// EBU Tech 3285: Description (256), Originator (32), OriginatorReference (32),
// OriginationDate (10) and OriginationTime (8) come before the 64-bit time reference;
// a version 1 chunk without coding history is 602 bytes long.
constexpr juce::int64 timeReferenceOffset = 256 + 32 + 32 + 10 + 8;
constexpr juce::int64 timeReferenceEnd = timeReferenceOffset + 8;
constexpr int minimalChunkSize = 602;

struct ChunkPlace
{
    juce::int64 bodyStart = 0;
    juce::int64 size = 0;
};

struct WaveLayout
{
    std::optional<ChunkPlace> bext;
    juce::int64 end = 0; // where the next chunk would start
};

juce::uint32 readTag (juce::InputStream& in)
{
    return (juce::uint32) in.readInt();
}

constexpr juce::uint32 tag (const char (&text)[5])
{
    return (juce::uint32) (juce::uint8) text[0] | ((juce::uint32) (juce::uint8) text[1] << 8)
         | ((juce::uint32) (juce::uint8) text[2] << 16) | ((juce::uint32) (juce::uint8) text[3] << 24);
}

/** Walks the file's chunks. Nothing when it is no RIFF WAVE file. */
std::optional<WaveLayout> readLayout (juce::InputStream& in)
{
    const auto fileLength = in.getTotalLength();

    if (fileLength < 12 || readTag (in) != tag ("RIFF"))
        return std::nullopt;

    const auto riffEnd = juce::jmin (fileLength, 8 + (juce::int64) (juce::uint32) in.readInt());

    if (readTag (in) != tag ("WAVE"))
        return std::nullopt;

    WaveLayout layout;
    auto position = (juce::int64) 12;

    while (position + 8 <= riffEnd)
    {
        in.setPosition (position);
        const auto id = readTag (in);
        const auto size = (juce::int64) (juce::uint32) in.readInt();

        if (id == tag ("bext") && ! layout.bext.has_value())
            layout.bext = ChunkPlace { position + 8, size };

        position += 8 + size + (size & 1);
    }

    layout.end = juce::jmin (position, fileLength);
    return layout;
}
} // namespace

std::optional<juce::int64> readBroadcastWaveTime (const juce::File& wavFile)
{
    juce::FileInputStream in (wavFile);

    if (! in.openedOk())
        return std::nullopt;

    const auto layout = readLayout (in);

    if (! layout.has_value() || ! layout->bext.has_value() || layout->bext->size < timeReferenceEnd)
        return std::nullopt;

    in.setPosition (layout->bext->bodyStart + timeReferenceOffset);
    return (juce::int64) in.readInt64();
}

bool writeBroadcastWaveTime (const juce::File& wavFile, juce::int64 timeReference)
{
    std::optional<WaveLayout> layout;
    juce::int64 fileLength = 0;
    {
        juce::FileInputStream in (wavFile);

        if (! in.openedOk())
            return false;

        layout = readLayout (in);
        fileLength = in.getTotalLength();
    }

    if (! layout.has_value())
        return false;

    juce::FileOutputStream out (wavFile);

    if (! out.openedOk())
        return false;

    if (layout->bext.has_value() && layout->bext->size >= timeReferenceEnd)
    {
        out.setPosition (layout->bext->bodyStart + timeReferenceOffset);
        out.writeInt64 (timeReference);
        out.flush();
        return ! out.getStatus().failed();
    }

    // A new chunk goes after the last one, on an even offset as RIFF wants, so nothing
    // that is already in the file moves.
    auto chunkStart = juce::jmax (layout->end, fileLength);
    chunkStart += (chunkStart & 1);
    const auto newRiffSize = chunkStart + 8 + minimalChunkSize - 8; // the RIFF size leaves out its own 8-byte header

    if (newRiffSize > (juce::int64) 0xffffffffu)
        return false;

    juce::MemoryBlock body ((size_t) minimalChunkSize, true);
    auto* bytes = static_cast<juce::uint8*> (body.getData());
    for (int i = 0; i < 8; ++i)
        bytes[timeReferenceOffset + i] = (juce::uint8) ((juce::uint64) timeReference >> (8 * i));
    bytes[timeReferenceEnd] = 1; // version 1

    out.setPosition (fileLength);
    if (chunkStart > fileLength)
        out.writeByte (0);
    out.write ("bext", 4);
    out.writeInt (minimalChunkSize);
    out.write (body.getData(), body.getSize());
    out.setPosition (4);
    out.writeInt ((int) (juce::uint32) newRiffSize);
    out.flush();
    return ! out.getStatus().failed();
}

bool carryBroadcastWaveTime (const juce::File& file, juce::int64 timeReference)
{
    bool isWave = false;
    {
        juce::FileInputStream in (file);
        isWave = in.openedOk() && readLayout (in).has_value();
    }

    return ! isWave || writeBroadcastWaveTime (file, timeReference);
}
} // namespace larkhelm
