#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace larkhelm::test
{
/** Runs numSamples through a prepared stereo processor in blocks of `block` samples (the
    last one shorter when they do not divide), each input sample at inputLevel, and
    returns the output as one stereo buffer.
*/
inline juce::AudioBuffer<float> renderBlocks (juce::AudioProcessor& processor, int numSamples, int block, float inputLevel = 0.0f)
{
    juce::AudioBuffer<float> out (2, numSamples);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (int done = 0; done < numSamples; done += block)
    {
        const auto n = juce::jmin (block, numSamples - done);
        buffer.setSize (2, n, false, false, true);

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), inputLevel, n);

        processor.processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, buffer, c, 0, n);
    }

    return out;
}
} // namespace larkhelm::test
