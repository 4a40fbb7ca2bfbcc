#pragma once

#include "Artists.h"

#include <atomic>

namespace larkhelm::devservice
{
struct ConversionSettings
{
    juce::File input;
    juce::File output;
    int transpose = 0;
    bool autoTranspose = false;
    Artist artist;
};

struct ConversionOutcome
{
    bool succeeded = false;
    juce::String error;
    int stepsApplied = 0;
    double measuredPitchHz = 0.0;
};

/** Turns a recording into the artist's voice: decodes WAV, AIFF or MP3, shifts the pitch
    by the requested steps (or, with automatic transposition, toward the artist's range),
    moves the formants by the artist's scale, tilts the spectrum and writes a 16-bit WAV
    of the same length, rate and channels. The output appears only when complete.
*/
ConversionOutcome convertVoice (const ConversionSettings&, const std::atomic<bool>& cancel);
} // namespace larkhelm::devservice
