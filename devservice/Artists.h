#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace larkhelm::devservice
{
/** One voice that the service offers, with what its conversion and its assets use. */
struct Artist
{
    juce::String name;
    juce::String modelIdGPU;
    juce::String modelId;
    juce::String version;
    juce::String bio;
    double targetPitchHz = 220.0; // where automatic transposition aims
    double formantScale = 1.0;    // the voice colour: how far the formant envelope moves
    double tilt = 0.0;            // brightness: shelves at 1 kHz lift the top and cut the bottom by twice this, in dB
    juce::Colour colour;          // the picture's colour
};

/** The artists of the demo catalogue, in catalogue order. */
const std::vector<Artist>& demoArtists();

/** The artist an upload asks for: by name first, then by either model identifier.
    An upload for a voice the demo catalogue does not know gets a neutral voice, so that
    tests with catalogues of their own can still render.
*/
Artist artistForUpload (const juce::String& artistName, const juce::String& modelIdGPU, const juce::String& modelId);

/** Up to two initials for a picture, e.g. "Tenor" -> "T", "Mezzo Soprano" -> "MS". */
juce::String initialsOf (const juce::String& name);
} // namespace larkhelm::devservice
