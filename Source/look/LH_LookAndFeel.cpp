/*
 * Builds two typefaces from font data in the binary and answers font requests with the regular
 * one. They are built again, and counted again, if the last holder goes and a new one comes.
 */
#include "look/LH_LookAndFeel.h"
#include "look/Palette.h"

#include "BinaryData.h"

#include <atomic>

namespace
{
std::atomic<int> typefacesCreated { 0 };
}

LH_LookAndFeel::Typefaces::Typefaces()
    : regular (juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_ttf, (size_t) BinaryData::InterRegular_ttfSize)),
      bold (juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_ttf, (size_t) BinaryData::InterBold_ttfSize))
{
    ++typefacesCreated;
}

LH_LookAndFeel::Typefaces::~Typefaces() = default;

int LH_LookAndFeel::Typefaces::getNumCreated() noexcept
{
    return typefacesCreated.load();
}

LH_LookAndFeel::LH_LookAndFeel()
{
    setColour (juce::ComboBox::outlineColourId, palette::clearColour);
    setDefaultSansSerifTypeface (typefaces->regular);
}

LH_LookAndFeel::~LH_LookAndFeel() = default;

// The requested font is ignored, so text asked for in bold comes out regular too.
juce::Typeface::Ptr LH_LookAndFeel::getTypefaceForFont (const juce::Font&)
{
    return typefaces->regular;
}

int LH_LookAndFeel::getDefaultMenuBarHeight()
{
    return 5;
}
