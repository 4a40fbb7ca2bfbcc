#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <limits>
#include <optional>

/** The single-producer single-consumer queue between the audio thread, which records,
    and the thread that writes the take. Samples that find no room are not waited for:
    they are counted, and the consumer learns where they were missing so that it can keep
    the take's timeline whole with silence.
*/
class RecordingFifo final
{
public:
    RecordingFifo();

    /** Sizes the queue. Neither side may run meanwhile. */
    void allocate (int numChannels, int capacitySamples);

    /** Empties the queue and its counts. Neither side may run meanwhile. */
    void reset();

    int getNumChannels() const noexcept { return buffer.getNumChannels(); }
    int getCapacity() const noexcept { return fifo.getTotalSize() - 1; }

    //==============================================================================
    // Producer (audio thread): never allocates, waits or locks.

    /** Queues as much of the block as fits and counts the rest as lost. Returns how many
        samples were queued.
    */
    int push (const juce::AudioBuffer<float>& source, int startSample, int numSamples) noexcept;

    /** Room for this many samples right now. */
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

    /** Samples that found no room since the last reset. */
    juce::int64 getSamplesLost() const noexcept { return samplesLost.load(); }

    //==============================================================================
    // Consumer (writer thread).

    /** Hands what is queued to the writer in order: writeSamples (buffer, start, count)
        for queued audio, writeSilence (count) where samples were lost. Stops once it has
        handed on maxSamples, audio and silence together (a gap is handed whole), so that
        a writer that cannot outpace the producer still gets back to its other duties.
        True when it stopped there, with more perhaps queued.
    */
    template <typename SampleWriter, typename SilenceWriter>
    bool drain (SampleWriter&& writeSamples, SilenceWriter&& writeSilence,
                juce::int64 maxSamples = std::numeric_limits<juce::int64>::max())
    {
        for (juce::int64 handed = 0;;)
        {
            if (handed >= maxSamples)
                return true;

            const auto ready = fifo.getNumReady();
            const auto nextGap = peekGap();
            auto count = juce::jmin ((juce::int64) ready, maxSamples - handed);

            if (nextGap.has_value())
            {
                if (nextGap->at == popped)
                {
                    writeSilence (nextGap->length);
                    gaps.finishedRead (1);
                    handed += nextGap->length;
                    continue;
                }

                count = juce::jmin (count, nextGap->at - popped);
            }

            if (count <= 0)
                return false;

            const auto read = fifo.read ((int) count);
            if (read.blockSize1 > 0)
                writeSamples (buffer, read.startIndex1, read.blockSize1);
            if (read.blockSize2 > 0)
                writeSamples (buffer, read.startIndex2, read.blockSize2);

            popped += count;
            handed += count;
        }
    }

    /** drain(), then the silence of samples lost after the last queued ones. Only once
        the producer has stopped for good.
    */
    template <typename SampleWriter, typename SilenceWriter>
    void drainToEnd (SampleWriter&& writeSamples, SilenceWriter&& writeSilence)
    {
        drain (writeSamples, writeSilence);

        if (openGap.length > 0)
            writeSilence (openGap.length);

        openGap = {};
    }

private:
    struct Gap
    {
        juce::int64 at = 0; // samples queued before it
        juce::int64 length = 0;
    };

    std::optional<Gap> peekGap() const;
    bool flushOpenGap() noexcept;

    juce::AudioBuffer<float> buffer;
    juce::AbstractFifo fifo { 2 };

    static constexpr int maxGaps = 256;
    std::array<Gap, maxGaps> gapSlots {};
    juce::AbstractFifo gaps { maxGaps };

    // Producer only.
    juce::int64 pushed = 0;
    Gap openGap;

    // Consumer only.
    juce::int64 popped = 0;

    std::atomic<juce::int64> samplesLost { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingFifo)
};
