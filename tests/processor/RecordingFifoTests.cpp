#include <gtest/gtest.h>

#include "processor/RecordingFifo.h"
#include "support/AllocationCounter.h"

#include <algorithm>
#include <vector>

using namespace larkhelm::test;

namespace
{
/** The consumer's side: the timeline the writer would put in the file, silence as 0. */
struct Timeline
{
    auto samples()
    {
        return [this] (const juce::AudioBuffer<float>& buffer, int start, int count) {
            for (int i = 0; i < count; ++i)
                values.push_back ((juce::int64) buffer.getSample (0, start + i));
        };
    }

    auto silence()
    {
        return [this] (juce::int64 count) { values.insert (values.end(), (size_t) count, 0); };
    }

    void drain (RecordingFifo& fifo, juce::int64 maxSamples) { fifo.drain (samples(), silence(), maxSamples); }
    void drainToEnd (RecordingFifo& fifo) { fifo.drainToEnd (samples(), silence()); }

    std::vector<juce::int64> values;
};
} // namespace

TEST (RecordingFifo, ALossWithEveryGapSlotTakenWaitsForOneAndNoSilenceIsDropped)
{
    RecordingFifo fifo;
    fifo.allocate (1, 1024);
    Timeline timeline;

    // Sample n carries the value n + 1, so that silence (0) and a sample out of its
    // place both show.
    juce::AudioBuffer<float> block (1, 8);
    juce::int64 produced = 0;
    std::size_t allocations = 0;

    auto pushBlock = [&] {
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (0, i, (float) (produced + i + 1));

        const ScopedAllocationCounter counter;
        fifo.push (block, 0, block.getNumSamples());
        allocations += counter.count();
        produced += block.getNumSamples();
    };

    while (fifo.getFreeSpace() > 0)
        pushBlock();

    // A writer that frees room for one sample at a time, far behind: every block then
    // leaves a new gap behind queued audio, four times as many as there are gap slots.
    for (int i = 0; i < 1000; ++i)
    {
        pushBlock();
        timeline.drain (fifo, 1);
    }

    timeline.drainToEnd (fifo);

    ASSERT_EQ ((juce::int64) timeline.values.size(), produced) << "the file would be shorter than the take";

    const auto silent = std::count (timeline.values.begin(), timeline.values.end(), 0);
    EXPECT_EQ (silent, fifo.getSamplesLost()) << "the lost samples are the silence in the file";
    EXPECT_GT (silent, 0);

    juce::int64 misplaced = 0;
    for (size_t n = 0; n < timeline.values.size(); ++n)
        if (timeline.values[n] != 0 && timeline.values[n] != (juce::int64) n + 1)
            ++misplaced;

    EXPECT_EQ (misplaced, 0) << "every sample that was kept sits where it was played";

    if (ScopedAllocationCounter::isSupported())
    {
        EXPECT_EQ (allocations, 0u) << "the audio thread's side allocates nothing";
    }
}
