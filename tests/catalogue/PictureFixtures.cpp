/*
 * Writes PNG files for tests. writePicture() has JUCE encode an image of one colour, while
 * writeHugePng() builds the file itself: signature, then the IHDR, IDAT and IEND chunks in that
 * order, each framed by writeChunk() with a checksum from crc32().
 */
#include "catalogue/PictureFixtures.h"

namespace larkhelm::test
{
namespace
{
// Returns the running value without the final inversion, which writeChunk() applies.
juce::uint32 crc32 (const juce::MemoryBlock& data, juce::uint32 crc = 0xFFFFFFFFu)
{
    for (size_t i = 0; i < data.getSize(); ++i)
    {
        crc ^= (juce::uint8) data[i];

        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }

    return crc;
}

// The type must have four characters. The length counts the body alone, but the checksum covers
// type and body.
void writeChunk (juce::OutputStream& out, const char* type, const juce::MemoryBlock& body)
{
    juce::MemoryBlock typed (type, 4);
    typed.append (body.getData(), body.getSize());
    out.writeIntBigEndian ((int) body.getSize());
    out.write (typed.getData(), typed.getSize());
    out.writeIntBigEndian ((int) (crc32 (typed) ^ 0xFFFFFFFFu));
}
} // namespace

bool writePicture (const juce::File& file, int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), colour);
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

bool writeHugePng (const juce::File& file, int width, int height)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, sizeof (signature));

    juce::MemoryOutputStream header;
    header.writeIntBigEndian (width);
    header.writeIntBigEndian (height);
    const juce::uint8 format[] = { 1, 0, 0, 0, 0 }; // one bit, grey, deflate, no filter, no interlace
    header.write (format, sizeof (format));
    writeChunk (out, "IHDR", header.getMemoryBlock());

    juce::MemoryOutputStream compressed;
    {
        // One filter byte, left at 0, plus one bit per pixel rounded up: a width of 10 gives 1 + 2
        // = 3 bytes.
        const auto rowBytes = (size_t) (1 + (width + 7) / 8);
        // The inner block ends this stream before the data is read, since its destructor flushes
        // the rest.
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        juce::HeapBlock<juce::uint8> row (rowBytes, true);

        for (int y = 0; y < height; ++y)
        {
            // Stripes, so that a scaled-down drawing shows grey.
            std::fill (row.get() + 1, row.get() + rowBytes, (juce::uint8) ((y / 4) % 2 == 0 ? 0xFF : 0x00));
            zlib.write (row.get(), rowBytes);
        }
    }

    writeChunk (out, "IDAT", compressed.getMemoryBlock());
    writeChunk (out, "IEND", {});
    return true;
}
} // namespace larkhelm::test
