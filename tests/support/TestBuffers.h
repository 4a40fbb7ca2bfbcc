#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace larkhelm::test
{
/** Reproducible white noise in [-1, 1). */
inline juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

/** Bit-for-bit equality, as pass-through must give. */
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace larkhelm::test

namespace larkhelm::test
{
/** Reproducible noise below half scale on the 24-bit grid (multiples of 2^-23), which a
    24-bit WAV keeps exactly: what goes through a recording comes back bit for bit.
*/
inline juce::AudioBuffer<float> gridNoise (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (float) (random.nextInt (1 << 23) - (1 << 22)) / (float) (1 << 23));
    return buffer;
}
} // namespace larkhelm::test
