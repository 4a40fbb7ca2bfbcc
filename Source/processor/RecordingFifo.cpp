#include "processor/RecordingFifo.h"

RecordingFifo::RecordingFifo() = default;

void RecordingFifo::allocate (int numChannels, int capacitySamples)
{
    buffer.setSize (juce::jmax (1, numChannels), capacitySamples + 1);
    fifo.setTotalSize (capacitySamples + 1);
    reset();
}

void RecordingFifo::reset()
{
    buffer.clear();
    fifo.reset();
    gaps.reset();
    pushed = 0;
    popped = 0;
    openGap = {};
    samplesLost = 0;
}

int RecordingFifo::push (const juce::AudioBuffer<float>& source, int startSample, int numSamples) noexcept
{
    // A gap goes into its queue before the samples after it, so that the consumer sees
    // it by the time it reaches its place. While every gap slot is taken the open gap
    // cannot be queued, and no sample may go in behind it: the block joins the gap, which
    // thereby merges with the loss after it, until the consumer frees a slot.
    const auto gapPending = openGap.length > 0 && (fifo.getFreeSpace() == 0 || ! flushOpenGap());
    const auto fits = gapPending ? 0 : juce::jmin (numSamples, fifo.getFreeSpace());
    const auto channels = juce::jmin (source.getNumChannels(), buffer.getNumChannels());

    if (fits > 0)
    {
        const auto write = fifo.write (fits);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            // A mono input recorded into more channels would leave them as they were.
            const auto from = juce::jmin (c, channels - 1);
            if (write.blockSize1 > 0)
                buffer.copyFrom (c, write.startIndex1, source, from, startSample, write.blockSize1);
            if (write.blockSize2 > 0)
                buffer.copyFrom (c, write.startIndex2, source, from, startSample + write.blockSize1, write.blockSize2);
        }

        pushed += fits;
    }

    if (const auto lost = numSamples - fits; lost > 0)
    {
        if (openGap.length == 0)
            openGap.at = pushed;

        openGap.length += lost;
        samplesLost.fetch_add (lost);
    }

    return fits;
}

bool RecordingFifo::flushOpenGap() noexcept
{
    if (gaps.getFreeSpace() == 0)
        return false;

    {
        const auto write = gaps.write (1);
        gapSlots[(size_t) (write.blockSize1 > 0 ? write.startIndex1 : write.startIndex2)] = openGap;
    }

    openGap = {};
    return true;
}

std::optional<RecordingFifo::Gap> RecordingFifo::peekGap() const
{
    if (gaps.getNumReady() == 0)
        return std::nullopt;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    gaps.prepareToRead (1, start1, size1, start2, size2);
    return gapSlots[(size_t) (size1 > 0 ? start1 : start2)];
}
