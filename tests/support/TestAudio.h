#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace larkhelm::test
{
enum class AudioFileKind
{
    wav,
    aiff,
    mp3
};

/** Writes a sine of the given frequency and amplitude as 16-bit audio. MP3 files are
    encoded by the lame program from a WAV written first.
*/
bool writeSine (const juce::File& target, AudioFileKind kind, double sampleRate, double seconds,
                double frequency, int channels = 2, float amplitude = 0.5f);

/** Writes a WAV of the given length holding silence, cheaply, for length checks. */
bool writeSilentWav (const juce::File& target, double sampleRate, juce::int64 lengthInSamples, int channels = 1);

/** Reads a whole audio file, or an empty buffer when it cannot be read. */
juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr);

/** The frequency of the strongest periodic component, by zero crossings of channel 0. */
double estimateFrequency (const juce::AudioBuffer<float>&, double sampleRate, int startSample, int numSamples);
/** A short stereo WAV of a 220 Hz sine, written under the given name into a fresh folder. */
juce::File writeTake (const juce::String& fileName, double seconds = 1.0);
} // namespace larkhelm::test
