/*
 * Reads and writes the time reference in a WAV file's bext chunk, and carries it over to a file
 * with another sample rate. readLayout() walks the chunks, and its callers use the places it found
 * to seek straight to a field. carryTimeReference() ties the parts together: it finds the result's
 * own rate, converts the count with countedAt() and hands it to writeBroadcastWaveTime(). The
 * streams that find the layout are closed before the file is opened for writing.
 */
#include "service/audiofile/BroadcastWaveTime.h"

#include <cmath>

namespace larkhelm
{
namespace
{
// EBU Tech 3285: Description (256), Originator (32), OriginatorReference (32),
// OriginationDate (10) and OriginationTime (8) come before the 64-bit time reference;
// a version 1 chunk without coding history is 602 bytes long.
constexpr juce::int64 timeReferenceOffset = 256 + 32 + 32 + 10 + 8;
// The offset is 338, so the value takes bytes 338 to 345 of the chunk body, and a chunk shorter
// than 346 bytes cannot hold it.
constexpr juce::int64 timeReferenceEnd = timeReferenceOffset + 8;
constexpr int minimalChunkSize = 602;

// bodyStart is the file offset just past the chunk's 8-byte header; size is what that header
// states, without the pad byte and not checked against the file's length.
struct ChunkPlace
{
    juce::int64 bodyStart = 0;
    juce::int64 size = 0;
};

struct WaveLayout
{
    std::optional<ChunkPlace> bext, fmt;
    juce::int64 end = 0; // where the next chunk would start
};

juce::uint32 readTag (juce::InputStream& in)
{
    return (juce::uint32) in.readInt();
}

// The first character lands in the low byte, because readInt() reads little-endian and the two
// must compare equal. The array of 5 is four characters and the terminator.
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

    // Going through uint32 keeps a size above 2 GiB positive. The smaller end wins when the file
    // is cut short or has bytes after the RIFF data.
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

        if (id == tag ("fmt ") && ! layout.fmt.has_value())
            layout.fmt = ChunkPlace { position + 8, size };

        // An odd-sized chunk is followed by a pad byte: a size of 5 moves on by 14.
        position += 8 + size + (size & 1);
    }

    layout.end = juce::jmin (position, fileLength);
    return layout;
}

/** The sample rate the fmt chunk names; 0 when there is none. */
double sampleRateOf (juce::InputStream& in, const WaveLayout& layout)
{
    if (! layout.fmt.has_value() || layout.fmt->size < 8)
        return 0.0;

    in.setPosition (layout.fmt->bodyStart + 4);
    return (double) (juce::uint32) in.readInt();
}

bool startsWith (const juce::File& file, const char (&text)[5])
{
    juce::FileInputStream in (file);
    return in.openedOk() && in.getTotalLength() >= 4 && readTag (in) == tag (text);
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

    // JUCE opens an existing file without emptying it, so writing after setPosition() replaces
    // only the bytes at that place.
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
    // With chunkStart at 1002 the file will end at 1612 and the RIFF size be 1604.
    const auto newRiffSize = chunkStart + 8 + minimalChunkSize - 8; // the RIFF size leaves out its own 8-byte header

    if (newRiffSize > (juce::int64) 0xffffffffu)
        return false;

    // Zero-filled, so the text fields are empty and whatever is not set below stays 0.
    juce::MemoryBlock body ((size_t) minimalChunkSize, true);
    auto* bytes = static_cast<juce::uint8*> (body.getData());
    for (int i = 0; i < 8; ++i)
        bytes[timeReferenceOffset + i] = (juce::uint8) ((juce::uint64) timeReference >> (8 * i));
    bytes[timeReferenceEnd] = 1; // version 1

    // Read before anything is written, as the undo at the end needs it.
    juce::uint32 oldRiffSize = 0;
    {
        juce::FileInputStream in (wavFile);
        in.setPosition (4);
        oldRiffSize = (juce::uint32) in.readInt();
    }

    // The chunk is written and flushed first and the RIFF size last, so until that final step the
    // header still describes the file as it was.
    out.setPosition (fileLength);
    if (chunkStart > fileLength)
        out.writeByte (0);
    out.write ("bext", 4);
    out.writeInt (minimalChunkSize);
    out.write (body.getData(), body.getSize());
    out.flush();

    if (! out.getStatus().failed())
    {
        out.setPosition (4);
        out.writeInt ((int) (juce::uint32) newRiffSize);
        out.flush();

        if (! out.getStatus().failed())
            return true;
    }

    // What could not be given its time reference stays as it was.
    out.setPosition (4);
    out.writeInt ((int) oldRiffSize);
    out.setPosition (fileLength);
    // truncate() cuts at the current position, which is why the old length is set first.
    out.truncate();
    out.flush();
    return false;
}

std::optional<TimeReference> readTimeReference (const juce::File& wavFile)
{
    const auto samples = readBroadcastWaveTime (wavFile);

    if (! samples.has_value())
        return std::nullopt;

    juce::FileInputStream in (wavFile);
    const auto layout = readLayout (in);
    return TimeReference { *samples, layout.has_value() ? sampleRateOf (in, *layout) : 0.0 };
}

juce::int64 countedAt (const TimeReference& time, double sampleRate)
{
    // Also keeps a zero rate out of the division below. Otherwise 96000 samples at 48 kHz become
    // 88200 at 44.1 kHz.
    if (time.sampleRate <= 0.0 || sampleRate <= 0.0 || juce::exactlyEqual (time.sampleRate, sampleRate))
        return time.samples;

    // In long double: a time reference of days at 192 kHz keeps its last sample.
    return (juce::int64) std::llround ((long double) time.samples * (long double) sampleRate / (long double) time.sampleRate);
}

juce::String carryTimeReference (const juce::File& result, const TimeReference& time)
{
    bool isWave = false;
    double rate = 0.0;
    {
        juce::FileInputStream in (result);

        if (! in.openedOk())
            return "the file cannot be read";

        if (const auto layout = readLayout (in))
        {
            isWave = true;
            rate = sampleRateOf (in, *layout);
        }
    }

    // readLayout() accepts only the "RIFF" tag, so an RF64 file ends up here and gets a reason of
    // its own.
    if (! isWave)
        return startsWith (result, "RF64") ? "it is an RF64 file, which cannot hold one" : "it is not a WAV file";

    if (! writeBroadcastWaveTime (result, countedAt (time, rate)))
        return "it could not be written into the file";

    return {};
}
} // namespace larkhelm
