#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace larkhelm
{
/** The largest width or height of a picture that is decoded. A 4096 × 4096 picture
    takes 64 MB while it is decoded; a larger one is refused before any pixel is read.
*/
constexpr int maxPictureSide = 4096;

/** The size of the picture that a PNG, JPEG or GIF stream holds, read from its header
    without decoding any pixels (for a GIF, its first frame, which is what JUCE decodes).
    Nothing for another format, a header cut short, or a zero width or height. Reads
    from the stream's current position and leaves it wherever the header ended.
*/
std::optional<juce::Rectangle<int>> readPictureSize (juce::InputStream&);

/** A picture decoded from a file and fitted into a box. */
struct DecodedPicture
{
    juce::Image image;    ///< null when the file could not be decoded or was refused
    bool reduced = false; ///< true when the file holds more pixels than image has
};

/** Decodes a picture file and scales it down to fit into maxWidth × maxHeight, keeping
    its proportions (never enlarged). Refuses, without decoding, a file whose header
    cannot be read or declares more than maxPictureSide pixels on a side. Any thread.
*/
DecodedPicture decodePicture (const juce::File&, int maxWidth, int maxHeight);

/** The image scaled down to fit into maxWidth × maxHeight, keeping its proportions;
    the image itself when it already fits.
*/
juce::Image fitPicture (const juce::Image&, int maxWidth, int maxHeight);
} // namespace larkhelm
