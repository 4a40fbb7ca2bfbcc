#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "processor/PreviewReadAhead.h"
#include "support/SandboxHome.h"

#include <cmath>
#include <mutex>
#include <thread>

using namespace larkhelm::test;

namespace
{
/** A level no sample of the fixture crosses, so that any 0 in the output is a gap. */
constexpr float level = 0.5f;

juce::File writeSteadyWav (const juce::String& name, double rate, double seconds)
{
    auto file = freshFolder ("read-ahead").getChildFile (name);
    juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, buffer.getNumSamples());

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

/** A disk that takes 50 ms for every read, and notes which thread asked. */
class StallingReader final : public juce::AudioFormatReader
{
public:
    explicit StallingReader (std::unique_ptr<juce::AudioFormatReader> r)
        : juce::AudioFormatReader (nullptr, r->getFormatName()), inner (std::move (r))
    {
        sampleRate = inner->sampleRate;
        bitsPerSample = inner->bitsPerSample;
        lengthInSamples = inner->lengthInSamples;
        numChannels = inner->numChannels;
        usesFloatingPointData = inner->usesFloatingPointData;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            readers.push_back (std::this_thread::get_id());
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        return inner->readSamples (dest, numDest, offset, start, num);
    }

    std::vector<std::thread::id> readingThreads() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return readers;
    }

private:
    std::unique_ptr<juce::AudioFormatReader> inner;
    mutable std::mutex mutex;
    std::vector<std::thread::id> readers;
};

int countZeros (const juce::AudioBuffer<float>& buffer, int from)
{
    int zeros = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = from; i < buffer.getNumSamples(); ++i)
            zeros += std::abs (buffer.getSample (c, i)) < 1.0e-6f ? 1 : 0;
    return zeros;
}
} // namespace

TEST (PreviewReadAhead, ADiskThatStalls50MsOnEveryReadIsNotHeard)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const auto file = writeSteadyWav ("steady.wav", rate, 3.0);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> fileReader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (fileReader, nullptr);
    auto stalling = std::make_unique<StallingReader> (std::move (fileReader));
    auto* disk = stalling.get();

    PreviewReadThread thread;
    juce::AudioFormatReaderSource source (larkhelm::makeReadAheadReader (std::move (stalling), thread).release(), true);
    source.prepareToPlay (block, rate);

    // An audio callback at the device's pace: a block, then the rest of its 10.7 ms.
    // Whole blocks only, so that every sample of it is played.
    juce::AudioBuffer<float> out (2, (int) (2.5 * rate) / block * block);
    std::thread::id audioThread;
    std::thread audio ([&] {
        audioThread = std::this_thread::get_id();
        juce::AudioBuffer<float> buffer (2, block);
        auto next = std::chrono::steady_clock::now();

        for (int done = 0; done + block <= out.getNumSamples(); done += block)
        {
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, done, buffer, c, 0, block);

            next += std::chrono::microseconds ((juce::int64) (1.0e6 * block / rate));
            std::this_thread::sleep_until (next);
        }
    });
    audio.join();

    // The first block was read before playing began, so not one sample is missing.
    EXPECT_EQ (countZeros (out, 0), 0);
    EXPECT_FLOAT_EQ (out.getSample (1, out.getNumSamples() - 1), level);

    // The disk was read ahead, never from the audio thread, and more than once (the
    // 2.5 s played cross more than one read-ahead block).
    const auto threads = disk->readingThreads();
    EXPECT_GT (threads.size(), 1u);
    for (const auto id : threads)
        EXPECT_NE (id, audioThread);
}

TEST (PreviewReadAhead, HoldsTheBlockInPlayAndTheNextOneWithRoomForAStall)
{
    for (const auto rate : { 8000.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto samples = larkhelm::previewReadAheadSamples (rate);
        EXPECT_GE (samples, larkhelm::previewReadBlockSamples + (int) (0.2 * rate));
        EXPECT_GE (larkhelm::previewReadBlockSamples, (int) (0.15 * rate)) << "a block outlasts a 50 ms stall with margin";
    }
}

TEST (PreviewReadAhead, AnOfflineRenderWaitsForTheDiskAndPlaysEverySample)
{
    LarkhelmProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    processor.setNonRealtime (true);
    processor.togglePreview (writeSteadyWav ("offline.wav", 48000.0, 4.0));

    // Far faster than real time: the read-ahead cannot stay ahead, so the render waits.
    juce::AudioBuffer<float> out (2, 281 * 512), block (2, 512); // 3 s in whole blocks
    juce::MidiBuffer midi;
    for (int done = 0; done + 512 <= out.getNumSamples(); done += 512)
    {
        block.clear();
        processor.processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, block, c, 0, 512);
    }

    // The resampler's first few outputs ramp in; after them, no gap.
    EXPECT_EQ (countZeros (out, 16), 0);
}
