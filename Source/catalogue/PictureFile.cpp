/*
 * Learns a picture's size from its leading bytes and decodes the pixels only if that size is
 * acceptable. decodePicture() asks JUCE for the format and readPictureSize() for the dimensions,
 * then lets fitPicture() shrink the decoded image. readPictureSize() chooses one of three header
 * parsers by the magic bytes. The parsers read forward through the stream they are given and never
 * seek back, so a caller that decodes afterwards must rewind it first.
 */
#include "catalogue/PictureFile.h"

namespace larkhelm
{
namespace
{
std::optional<juce::Rectangle<int>> sizeOf (int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;

    return juce::Rectangle<int> (width, height);
}

// A short read counts as failure. The endless loops in the parsers below rely on this to stop at
// the end of a truncated stream.
bool readBytes (juce::InputStream& in, juce::uint8* bytes, int count)
{
    return in.read (bytes, count) == count;
}

std::optional<juce::Rectangle<int>> pngSize (juce::InputStream& in)
{
    // Signature, then the first chunk, which must be IHDR: length, type, width, height.
    juce::uint8 header[24];

    // The 8-byte signature and the 4-byte chunk length put the chunk type at offset 12, the width
    // at 16 and the height at 20.
    if (! readBytes (in, header, (int) sizeof (header)) || std::memcmp (header + 12, "IHDR", 4) != 0)
        return std::nullopt;

    const auto width = juce::ByteOrder::bigEndianInt (header + 16);
    const auto height = juce::ByteOrder::bigEndianInt (header + 20);

    // A side of 0x80000000 would turn negative when cast to int. Reporting the largest int instead
    // keeps it a size, one that decodePicture() refuses as above maxPictureSide.
    if (width > (juce::uint32) std::numeric_limits<int>::max() || height > (juce::uint32) std::numeric_limits<int>::max())
        return juce::Rectangle<int> (std::numeric_limits<int>::max(), std::numeric_limits<int>::max());

    return sizeOf ((int) width, (int) height);
}

bool isStartOfFrame (int marker)
{
    // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks from marker to marker, skipping each segment by its length, until a frame header gives the
// size.
std::optional<juce::Rectangle<int>> jpegSize (juce::InputStream& in)
{
    juce::uint8 start[2];

    if (! readBytes (in, start, 2) || start[0] != 0xFF || start[1] != 0xD8)
        return std::nullopt;

    for (;;)
    {
        juce::uint8 byte = 0;

        if (! readBytes (in, &byte, 1))
            return std::nullopt;

        // Bytes that are not 0xFF are passed over until the next marker turns up.
        if (byte != 0xFF)
            continue;

        // Any number of 0xFF fill bytes may come before the marker itself.
        while (byte == 0xFF)
            if (! readBytes (in, &byte, 1))
                return std::nullopt;

        const int marker = byte;

        // Reading a length after one of these would take unrelated bytes for it and skip to a
        // wrong place.
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length follows

        if (marker == 0xD9 || marker == 0xDA)
            return std::nullopt; // image data or its end before any frame header

        juce::uint8 length[2];

        if (! readBytes (in, length, 2))
            return std::nullopt;

        // The length includes its own two bytes: 16 means that 14 more follow. A value below 2
        // would make the skip below negative.
        const auto segmentLength = (int) juce::ByteOrder::bigEndianShort (length);

        if (segmentLength < 2)
            return std::nullopt;

        if (isStartOfFrame (marker))
        {
            juce::uint8 frame[5]; // precision, height, width

            if (! readBytes (in, frame, 5))
                return std::nullopt;

            // The height is stored before the width, at offsets 1 and 3, so the arguments read the
            // frame backwards.
            return sizeOf ((int) juce::ByteOrder::bigEndianShort (frame + 3), (int) juce::ByteOrder::bigEndianShort (frame + 1));
        }

        in.skipNextBytes (segmentLength - 2);

        if (in.isExhausted())
            return std::nullopt;
    }
}

// Each sub-block is a size byte followed by that many bytes, and a size of 0 ends the chain. A
// size that points past the end of the stream shows up as a failed read on the next round.
bool skipGifSubBlocks (juce::InputStream& in)
{
    for (;;)
    {
        juce::uint8 size = 0;

        if (! readBytes (in, &size, 1))
            return false;

        if (size == 0)
            return true;

        in.skipNextBytes (size);
    }
}

std::optional<juce::Rectangle<int>> gifSize (juce::InputStream& in)
{
    // Signature, logical screen (width, height, flags, background, aspect).
    juce::uint8 header[13];

    if (! readBytes (in, header, (int) sizeof (header)) || std::memcmp (header, "GIF", 3) != 0)
        return std::nullopt;

    // The top bit announces a global colour table, whose entry count is in the low three bits: a
    // value of 7 gives 2 << 7 = 256 entries of 3 bytes, so 768 bytes are skipped.
    if ((header[10] & 0x80) != 0)
        in.skipNextBytes (3 * (2 << (header[10] & 7)));

    // JUCE allocates the first frame at the size of its image descriptor, which may
    // exceed the logical screen.
    for (;;)
    {
        juce::uint8 block = 0;

        if (! readBytes (in, &block, 1) || block == ';')
            return std::nullopt;

        if (block == '!')
        {
            juce::uint8 label = 0;

            if (! readBytes (in, &label, 1) || ! skipGifSubBlocks (in))
                return std::nullopt;

            continue;
        }

        if (block != ',')
            continue;

        juce::uint8 descriptor[8]; // left, top, width, height

        if (! readBytes (in, descriptor, 8))
            return std::nullopt;

        return sizeOf ((int) juce::ByteOrder::littleEndianShort (descriptor + 4),
                       (int) juce::ByteOrder::littleEndianShort (descriptor + 6));
    }
}
} // namespace

std::optional<juce::Rectangle<int>> readPictureSize (juce::InputStream& in)
{
    // The magic bytes are only peeked at: the parsers expect to start at the signature and check
    // it themselves.
    const auto start = in.getPosition();
    juce::uint8 magic[4] = {};
    const auto numRead = in.read (magic, 4);
    in.setPosition (start);

    if (numRead < 4)
        return std::nullopt;

    if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G')
        return pngSize (in);

    if (magic[0] == 0xFF && magic[1] == 0xD8)
        return jpegSize (in);

    if (std::memcmp (magic, "GIF8", 4) == 0)
        return gifSize (in);

    return std::nullopt;
}

juce::Image fitPicture (const juce::Image& image, int maxWidth, int maxHeight)
{
    if (! image.isValid() || (image.getWidth() <= maxWidth && image.getHeight() <= maxHeight))
        return image;

    // The smaller ratio lets both sides fit. For 1000 × 500 into 100 × 100 it is 0.1, giving 100 ×
    // 50; the halving below passes through 500 × 250 and 250 × 125 to 125 × 62 before the final
    // step. The minimum of 1 keeps a very flat or narrow picture from rounding to nothing.
    const auto scale = juce::jmin ((double) maxWidth / image.getWidth(), (double) maxHeight / image.getHeight());
    const auto width = juce::jmax (1, juce::roundToInt (image.getWidth() * scale));
    const auto height = juce::jmax (1, juce::roundToInt (image.getHeight() * scale));

    // Halving first keeps a large reduction from skipping most of the source's pixels.
    auto result = image;

    while (result.getWidth() >= width * 2 && result.getHeight() >= height * 2)
        result = result.rescaled (result.getWidth() / 2, result.getHeight() / 2, juce::Graphics::highResamplingQuality);

    return result.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

DecodedPicture decodePicture (const juce::File& file, int maxWidth, int maxHeight)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    // Refers to stream without owning it, so stream must be declared first and outlive it. The
    // buffer also serves the parsers' many one-byte reads.
    juce::BufferedInputStream in (stream, 8192);
    auto* format = juce::ImageFileFormat::findImageFormatForStream (in);
    const auto size = readPictureSize (in);

    if (format == nullptr || ! size.has_value() || size->getWidth() > maxPictureSide || size->getHeight() > maxPictureSide)
        return {};

    // readPictureSize() has moved the stream into or past the header, while the decoder needs the
    // file from its first byte.
    in.setPosition (0);
    const auto image = format->decodeImage (in);

    if (! image.isValid())
        return {};

    return { fitPicture (image, maxWidth, maxHeight), image.getWidth() > maxWidth || image.getHeight() > maxHeight };
}
} // namespace larkhelm
