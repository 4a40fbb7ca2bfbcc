#pragma once

#include "Artists.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace larkhelm::devservice
{
/** Draws the artist's picture: a coloured disc with the initials, as PNG bytes. */
juce::MemoryBlock makeArtistPicture (const Artist& artist, int size = 120);

/** Sings a short vowel phrase at the artist's pitch and colour, as 16-bit WAV bytes. */
juce::MemoryBlock makeArtistClip (const Artist& artist, double seconds = 3.0, double sampleRate = 44100.0);

/** A sung-vowel-like tone: harmonics of f0 shaped by an "ah" formant envelope. */
void renderVowel (juce::AudioBuffer<float>& target, double sampleRate, double f0, double formantScale);
} // namespace larkhelm::devservice
