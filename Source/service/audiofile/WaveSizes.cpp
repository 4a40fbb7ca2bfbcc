/*
 * Repairs the two length fields of a WAV file from its real length on disk. findData() walks the
 * chunks without writing and yields where the audio starts and how large a frame is;
 * fitWaveSizesToData() then cuts the file after the last frame to keep and writes both sizes
 * through a raw descriptor. The format and size checks come before the first change to the file.
 */
#include "service/audiofile/WaveSizes.h"

#include <fcntl.h>
#include <unistd.h>

namespace larkhelm
{
namespace
{
constexpr juce::uint32 tag (const char (&text)[5])
{
    return (juce::uint32) (juce::uint8) text[0] | ((juce::uint32) (juce::uint8) text[1] << 8)
         | ((juce::uint32) (juce::uint8) text[2] << 16) | ((juce::uint32) (juce::uint8) text[3] << 24);
}

struct DataPlace
{
    juce::int64 start = 0; // the first byte of audio
    int blockAlign = 0;
};

/** Walks the chunks to the data chunk, reading the frame size on the way. */
std::optional<DataPlace> findData (juce::InputStream& in)
{
    const auto fileLength = in.getTotalLength();

    if (fileLength < 12 || (juce::uint32) in.readInt() != tag ("RIFF"))
        return std::nullopt;

    in.readInt(); // the RIFF size, which may be stale
    if ((juce::uint32) in.readInt() != tag ("WAVE"))
        return std::nullopt;

    DataPlace place;
    auto position = (juce::int64) 12;

    while (position + 8 <= fileLength)
    {
        in.setPosition (position);
        const auto id = (juce::uint32) in.readInt();
        // Made unsigned before widening: a size of 0x80000000 or more must not turn negative and
        // send the walk backwards.
        const auto size = (juce::int64) (juce::uint32) in.readInt();

        if (id == tag ("fmt ") && size >= 16)
        {
            in.skipNextBytes (12); // format, channels, rate, bytes per second
            place.blockAlign = (int) (juce::uint16) in.readShort();
        }
        else if (id == tag ("data"))
        {
            place.start = position + 8;
            // A data chunk met before the format chunk, or a frame size of zero, ends here, since
            // the caller divides by it.
            return place.blockAlign > 0 ? std::optional<DataPlace> (place) : std::nullopt;
        }

        // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14 bytes.
        position += 8 + size + (size & 1);
    }

    return std::nullopt;
}

bool writeLittleEndian (int fd, juce::uint32 value, juce::int64 at)
{
    const juce::uint8 bytes[] = { (juce::uint8) value, (juce::uint8) (value >> 8), (juce::uint8) (value >> 16), (juce::uint8) (value >> 24) };
    return ::pwrite (fd, bytes, sizeof (bytes), (off_t) at) == (ssize_t) sizeof (bytes);
}
} // namespace

std::optional<juce::int64> fitWaveSizesToData (const juce::File& wavFile)
{
    std::optional<DataPlace> place;
    juce::int64 fileLength = 0;
    {
        juce::FileInputStream in (wavFile);

        if (! in.openedOk())
            return std::nullopt;

        place = findData (in);
        fileLength = in.getTotalLength();
    }

    if (! place.has_value())
        return std::nullopt;

    auto frames = juce::jmax ((juce::int64) 0, fileLength - place->start) / place->blockAlign;
    if ((place->blockAlign & 1) != 0)
        frames &= ~(juce::int64) 1;

    // With 3-byte frames and 100 bytes of audio from byte 44, 33 frames become 32: end is 140, the
    // RIFF size 132 and the data size 96.
    const auto end = place->start + frames * place->blockAlign;

    // The data size is smaller than the RIFF size, so this limit covers both fields.
    if (end - 8 > (juce::int64) 0xffffffffu)
        return std::nullopt;

    const auto fd = ::open (wavFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    // Only shrinks and overwrites what is there: none of it needs room on the disk.
    const auto written = ::ftruncate (fd, (off_t) end) == 0
                      && writeLittleEndian (fd, (juce::uint32) (end - 8), 4)
                      && writeLittleEndian (fd, (juce::uint32) (end - place->start), place->start - 4);
    const auto closed = ::close (fd) == 0;

    return written && closed ? std::optional<juce::int64> (frames) : std::nullopt;
}
} // namespace larkhelm
