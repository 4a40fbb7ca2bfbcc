#pragma once

#include <juce_graphics/juce_graphics.h>

namespace larkhelm::test
{
/** Writes a PNG of one colour, replacing whatever file was there. */
bool writePicture (const juce::File& file, int width, int height, juce::Colour colour);

/** A huge one-bit grey PNG of grey and black stripes, written row by row so that the
    test needs no huge image itself (a 10000 × 10000 one is about 300 KB).
*/
bool writeHugePng (const juce::File& file, int width, int height);
} // namespace larkhelm::test
