#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

namespace larkhelm::test
{
/** Reproducible white noise in [-1, 1). */
inline juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    // Never negative: GCC follows a failed jassert's logged path on (in builds that keep
    // them) and would otherwise see a negative size reach the allocation.
    channels = juce::jmax (0, channels);
    samples = juce::jmax (0, samples);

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

/** Reproducible noise below half scale on the 24-bit grid (multiples of 2^-23), which a
    24-bit WAV keeps exactly: what goes through a recording comes back bit for bit.
*/
inline juce::AudioBuffer<float> gridNoise (int channels, int samples, int seed)
{
    // Never negative: GCC follows a failed jassert's logged path on (in builds that keep
    // them) and would otherwise see a negative size reach the allocation.
    channels = juce::jmax (0, channels);
    samples = juce::jmax (0, samples);

    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (float) (random.nextInt (1 << 23) - (1 << 22)) / (float) (1 << 23));
    return buffer;
}

/** Hands the signal's first numChannels channels to processBlock in blocks of blockSize
    samples (the last one may be shorter), each copied into one reused buffer, as a
    host's audio callback would.
*/
template <typename ProcessBlock>
void feedInBlocks (const juce::AudioBuffer<float>& signal, int numChannels, int blockSize, ProcessBlock&& processBlock)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (int done = 0; done < signal.getNumSamples(); done += blockSize)
    {
        const auto n = juce::jmin (blockSize, signal.getNumSamples() - done);
        buffer.setSize (numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, signal, c, done, n);

        processBlock (buffer);
    }
}
} // namespace larkhelm::test
