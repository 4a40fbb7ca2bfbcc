#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "service/audiofile/BroadcastWaveTime.h"
#include "support/AllocationCounter.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace larkhelm::test;

namespace
{
/** The host's transport as the test sets it. */
struct TestPlayHead final : juce::AudioPlayHead
{
    // The two atomics are read one after the other, so a change to both is not seen as a single
    // step. The tests change them between blocks, never during one.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());
        info.setTimeInSamples (time.load());
        return info;
    }

    std::atomic<bool> playing { false };
    std::atomic<juce::int64> time { 0 };
};

/** A prepared processor with a transport, fed from the test's thread. */
struct Recording
{
    Recording (double rate, int block, int channels) : blockSize (block), numChannels (channels)
    {
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor.setBusesLayout ({ { layout }, { layout } });
        // JUCE's prepareToPlay() is the processor's own callback and stores nothing by itself.
        // This call is what makes getSampleRate() and getBlockSize() answer with the values under
        // test.
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (rate, block);
    }

    ~Recording() { processor.setPlayHead (nullptr); }

    /** Feeds the signal in blocks, the play head moving along while it plays. */
    void feed (const juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;

        feedInBlocks (signal, numChannels, blockSize, [&] (juce::AudioBuffer<float>& buffer) {
            processor.processBlock (buffer, midi);

            // The time moves on after the block is processed, so during processBlock() it names
            // the block's first sample. Moving it earlier would shift every time reference by one
            // block.
            if (playHead.playing)
                playHead.time = playHead.time + buffer.getNumSamples();
        });
    }

    TakeRecorder& recorder() { return processor.getTakeRecorder(); }

    /** Waits for the take that is finishing to be reported. */
    std::optional<TakeRecorder::Take> finishedTake()
    {
        // Reaching idle is the sign that the take is over. If that takes too long the result is
        // empty, which the callers' has_value() checks turn into a failure.
        if (! runUntil ([&] { return recorder().getState() == TakeRecorder::State::idle; }, 20000))
            return std::nullopt;
        return recorder().getLastTake();
    }

    const int blockSize, numChannels;
    // Declared before the processor and so destroyed after it: the pointer handed to setPlayHead()
    // stays valid for the processor's whole life.
    TestPlayHead playHead;
    LarkhelmProcessor processor;
};

juce::File takeTarget (const juce::String& name)
{
    return freshFolder ("takes").getChildFile (name + ".wav");
}

/** The samples of the file, read back as the 24-bit integers it holds. */
juce::AudioBuffer<float> readTake (const juce::File& file, double& rate, int& bits)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};

    rate = reader->sampleRate;
    bits = (int) reader->bitsPerSample;
    juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    return samples;
}
/** No file of this process may grow past the given size while it lives: a write beyond
    it is refused with EFBIG, as a full disk refuses one with ENOSPC, part way through
    when it straddles the limit. (The signal that would end the process is ignored.)
*/
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &before);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = before;
        limited.rlim_cur = bytes;
        applied = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit before {};
    void (*previousHandler) (int) = nullptr;
    bool applied = false;
};
} // namespace

TEST (TakeRecorder, TheTakeHoldsTheInputSampleForSampleAtEveryRateBlockAndWidth)
{
    struct Case
    {
        double rate;
        int block, channels;
    };

    // The signal lasts a fifth of a second plus 17 samples, so only the block of 1 divides it
    // evenly. At 48000 Hz that is 9617 samples, or 150 blocks of 64 and 17 left over.
    const Case cases[] = { { 44100.0, 1, 1 }, { 48000.0, 64, 2 }, { 96000.0, 441, 1 }, { 44100.0, 4096, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block) + ", " + juce::String (c.channels) + " ch");

        Recording rig (c.rate, c.block, c.channels);
        const auto signal = gridNoise (c.channels, (int) c.rate / 5 + 17, c.block);
        const auto file = takeTarget ("exact");

        // feed() leaves the time alone while the host is stopped, so the 3000 samples fed before
        // the start do not move it and the take must report exactly this value.
        rig.playHead.time = 123456;
        ASSERT_TRUE (rig.recorder().arm (file));

        // Armed while the host is stopped: what passes now is not recorded.
        rig.feed (gridNoise (c.channels, 3000, 99));
        EXPECT_EQ (rig.recorder().getState(), TakeRecorder::State::armed);

        rig.playHead.playing = true;
        rig.feed (signal);
        rig.playHead.playing = false;
        // The recorder can learn of the stop only from the play head, which a JUCE processor may
        // query only inside processBlock(). Without this further block the take would not end.
        rig.feed (gridNoise (c.channels, c.block, 98)); // the host stops: the take ends

        const auto take = rig.finishedTake();
        ASSERT_TRUE (take.has_value());
        EXPECT_EQ (take->ending, TakeRecorder::Ending::transportStopped);
        EXPECT_EQ (take->samplesLost, 0);
        EXPECT_EQ (take->lengthInSamples, signal.getNumSamples());
        EXPECT_EQ (take->timeReference, 123456);
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (123456));

        double rate = 0.0;
        int bits = 0;
        const auto recorded = readTake (file, rate, bits);
        EXPECT_EQ (rate, c.rate);
        EXPECT_EQ (bits, 24);
        EXPECT_TRUE (identical (recorded, signal)) << recorded.getNumChannels() << " x " << recorded.getNumSamples();
    }
}

TEST (TakeRecorder, PressedWhileThePlaybackRunsItRecordsAtOnceAndEndsOnTheSecondPress)
{
    Recording rig (48000.0, 512, 2);
    rig.playHead.playing = true;
    rig.feed (gridNoise (2, 2048, 1));

    const auto file = takeTarget ("at-once");
    // Overrides the 2048 samples that the play head has already covered. Finding 777 in the report
    // shows that the reference comes from the first recorded block, not from the start of
    // playback.
    rig.playHead.time = 777;
    ASSERT_TRUE (rig.recorder().arm (file));
    const auto signal = gridNoise (2, 10240, 2);
    rig.feed (signal);
    EXPECT_EQ (rig.recorder().getState(), TakeRecorder::State::recording);
    EXPECT_FALSE (rig.recorder().arm (takeTarget ("second"))) << "one take at a time";

    rig.recorder().stop();
    rig.feed (gridNoise (2, 2048, 3)); // the host plays on; nothing more goes in

    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->ending, TakeRecorder::Ending::stopPressed);
    EXPECT_EQ (take->timeReference, 777);
    EXPECT_TRUE (identical (readAudio (file), signal));
}

TEST (TakeRecorder, StoppedWhileArmedLeavesNoFile)
{
    Recording rig (48000.0, 512, 2);
    const auto file = takeTarget ("cancelled");
    ASSERT_TRUE (rig.recorder().arm (file));
    EXPECT_TRUE (file.existsAsFile());

    // No block is fed before or after this call, so an armed take has to be cancelled without any
    // help from processBlock().
    rig.recorder().stop();
    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->ending, TakeRecorder::Ending::cancelled);
    EXPECT_FALSE (file.exists());
}

TEST (TakeRecorder, AHeldBackWriterLosesSamplesCountsThemAndKeepsTheTimeline)
{
    Recording rig (48000.0, 480, 1);
    rig.playHead.playing = true;
    const auto file = takeTarget ("lossy");
    ASSERT_TRUE (rig.recorder().arm (file));

    // The queue holds two seconds; with the disk stalled, three seconds overflow it.
    rig.recorder().holdWriter (true);
    const auto signal = gridNoise (1, 3 * 48000, 5);
    rig.feed (signal);
    rig.recorder().holdWriter (false);

    // The writer catches up (the lost stretch as silence) before the tail goes in, so
    // that the tail itself fits.
    ASSERT_TRUE (runUntil ([&] { return rig.recorder().getSamplesWritten() + rig.recorder().getSamplesLost() == signal.getNumSamples(); }, 10000));
    const auto tail = gridNoise (1, 4800, 6);
    rig.feed (tail);
    rig.recorder().stop();

    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());

    // Taken from the report instead of a fixed queue size: with 48000 samples lost, for example,
    // the first 96000 of the 144000 must be in the file.
    const auto capacity = signal.getNumSamples() - (int) take->samplesLost;
    EXPECT_GT (take->samplesLost, 0);
    // The lost samples count towards the length: 144000 for the signal and 4800 for the tail give
    // 148800.
    EXPECT_EQ (take->lengthInSamples, signal.getNumSamples() + tail.getNumSamples());

    // What fitted is there, the lost part is silence of the same length, and the tail
    // that came after the stall sits exactly where it was played.
    const auto recorded = readAudio (file);
    ASSERT_EQ (recorded.getNumSamples(), signal.getNumSamples() + tail.getNumSamples());

    juce::AudioBuffer<float> expected (1, recorded.getNumSamples());
    expected.clear();
    expected.copyFrom (0, 0, signal, 0, 0, capacity);
    expected.copyFrom (0, signal.getNumSamples(), tail, 0, 0, tail.getNumSamples());
    EXPECT_TRUE (identical (recorded, expected));
}

TEST (TakeRecorder, AnOfflineBounceWaitsForTheWriterAndLosesNothing)
{
    Recording rig (96000.0, 4096, 2);
    rig.processor.setNonRealtime (true);
    rig.playHead.playing = true;
    const auto file = takeTarget ("offline");
    ASSERT_TRUE (rig.recorder().arm (file));

    rig.recorder().holdWriter (true);
    const auto signal = gridNoise (2, 5 * 96000, 7);

    std::atomic<bool> fed { false };
    // The feeding needs a thread of its own. It blocks while the writer is held, and the test's
    // thread is the one that has to let the writer go.
    std::thread host ([&] {
        rig.feed (signal);
        fed = true;
    });

    // The audio thread waits at the full queue for as long as the writer is held.
    ASSERT_TRUE (runUntil ([&] { return rig.recorder().getElapsedSeconds() >= 2.0 - 4096.0 / 96000.0; }, 10000));
    // Leaves the host thread time to run on, in case it is not really waiting.
    pumpMessages (100);
    EXPECT_FALSE (fed.load()) << "the bounce went on without room in the queue";

    rig.recorder().holdWriter (false);
    ASSERT_TRUE (runUntil ([&] { return fed.load(); }, 20000));
    host.join();

    rig.recorder().stop();
    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->samplesLost, 0);
    EXPECT_TRUE (identical (readAudio (file), signal));
}

TEST (TakeRecorder, StopsByItselfOneSampleShortOfTenMinutes)
{
    Recording rig (8000.0, 4096, 1);
    rig.processor.setNonRealtime (true); // the test feeds faster than real time
    rig.playHead.playing = true;
    const auto file = takeTarget ("long");
    ASSERT_TRUE (rig.recorder().arm (file));

    // One second more than the limit, and stop() is never called, so the recorder has to end the
    // take alone at 4799999 samples. Only lengths are checked below, so the buffer's content does
    // not matter.
    rig.feed (juce::AudioBuffer<float> (1, 8000 * 601));

    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->ending, TakeRecorder::Ending::timeLimit);
    EXPECT_EQ (take->lengthInSamples, 8000 * 600 - 1);
    EXPECT_EQ (readAudio (file).getNumSamples(), 8000 * 600 - 1);
}

TEST (TakeRecorder, ProcessBlockAllocatesNothingWhileRecording)
{
    if (! ScopedAllocationCounter::isSupported())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    Recording rig (48000.0, 256, 2);
    rig.playHead.playing = true;
    ASSERT_TRUE (rig.recorder().arm (takeTarget ("alloc")));

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.makeCopyOf (gridNoise (2, 256, 8));
    juce::MidiBuffer midi;

    std::size_t allocations = 0;
    {
        ScopedAllocationCounter counter;
        for (int i = 0; i < 2000; ++i) // past the queue's capacity: losses allocate nothing either
        {
            // Bypassed blocks are recorded too, by the same rules.
            if (i % 3 == 0)
                rig.processor.processBlockBypassed (buffer, midi);
            else
                rig.processor.processBlock (buffer, midi);

            rig.playHead.time += buffer.getNumSamples();
        }
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (rig.recorder().getState(), TakeRecorder::State::recording);
    rig.recorder().stop();
    EXPECT_TRUE (rig.finishedTake().has_value());
}

TEST (TakeRecorder, WhileItRecordsTheFileIsAWholeWaveOfWhatWasWrittenWithItsTimeReference)
{
    Recording rig (48000.0, 480, 2);
    rig.playHead.playing = true;
    rig.playHead.time = 96000;
    const auto file = takeTarget ("running");
    ASSERT_TRUE (rig.recorder().arm (file));

    const auto signal = gridNoise (2, 48000, 11);
    rig.feed (signal);

    // No Stop: the file is all a host that dies now would leave. Its header catches up
    // with what was written within a second, and no rewrite of it loses the time reference.
    ASSERT_TRUE (runUntil ([&] { return readAudio (file).getNumSamples() == signal.getNumSamples(); }, 5000))
        << "the header says " << readAudio (file).getNumSamples() << " samples";
    EXPECT_TRUE (identical (readAudio (file), signal));
    EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (96000));
    EXPECT_EQ (rig.recorder().getState(), TakeRecorder::State::recording);

    rig.recorder().stop();
    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_TRUE (identical (readAudio (file), signal));
    EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (96000));
}

TEST (TakeRecorder, AFullDiskStopsTheTakeAtTheFirstRefusedWriteAndKeepsWhatTheDiskTook)
{
    struct Case
    {
        const char* name;
        rlim_t room;    // bytes the file may take
        int samples;    // fed at once, within the queue's two seconds
        bool stopAfter; // pressed at once: only the last writes meet the full disk
        const char* stoppedAt;
    };

    const Case cases[] = { { "during the take", 150000, 72000, false, "0:01" }, { "in the tail after Stop", 20000, 14400, true, "0:00" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Mono 24-bit: three bytes a sample, so that the disk can fill up within one.
        Recording rig (48000.0, 480, 1);
        rig.playHead.playing = true;
        rig.playHead.time = 4800;
        const auto file = takeTarget ("full");
        const auto signal = gridNoise (1, c.samples, 13);
        std::optional<TakeRecorder::Take> take;
        {
            const FileSizeLimit limit (c.room);
            ASSERT_TRUE (limit.applied);
            ASSERT_TRUE (rig.recorder().arm (file));
            rig.feed (signal);

            if (c.stopAfter)
                rig.recorder().stop();

            // Without Stop the take ends by itself, at the write the disk refused.
            take = rig.finishedTake();
        }

        ASSERT_TRUE (take.has_value());
        EXPECT_EQ (take->ending, TakeRecorder::Ending::diskFull);
        EXPECT_TRUE (take->written);

        // Everything the disk took is kept, and the header says so: the file is cut only
        // to whole samples (an even number of bytes).
        const auto size = (juce::int64) file.getSize();
        EXPECT_LE (size, (juce::int64) c.room);
        EXPECT_GT (size, (juce::int64) c.room - 6);
        EXPECT_GT (take->lengthInSamples, 0);
        EXPECT_LT (take->lengthInSamples, c.samples);

        const auto kept = readAudio (file);
        ASSERT_EQ (kept.getNumSamples(), take->lengthInSamples);
        juce::AudioBuffer<float> expected (1, kept.getNumSamples());
        expected.copyFrom (0, 0, signal, 0, 0, kept.getNumSamples());
        EXPECT_TRUE (identical (kept, expected));
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (4800));

        // The user learns where the take went, and it is the chosen file.
        auto& document = rig.processor.getDocument();
        const auto alerts = document.takeAlerts();
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0].title, "Recording");
        EXPECT_EQ (alerts[0].message, juce::String ("The disk is full: the take was stopped at ") + c.stoppedAt + " and kept as " + file.getFullPathName());
        EXPECT_EQ (document.getContents().chosenFile.file, file);
    }
}

TEST (TakeRecorder, AFullDiskInTheSilenceOfLostSamplesCountsOnlyThoseTheFileKept)
{
    Recording rig (48000.0, 480, 1);
    rig.playHead.playing = true;
    const auto file = takeTarget ("lossy-full");
    const auto signal = gridNoise (1, 3 * 48000, 19);
    std::optional<TakeRecorder::Take> take;
    {
        // Room for the two seconds the queue held and part of the lost second after them.
        const FileSizeLimit limit (360000);
        ASSERT_TRUE (limit.applied);
        ASSERT_TRUE (rig.recorder().arm (file));

        rig.recorder().holdWriter (true);
        rig.feed (signal);
        rig.recorder().holdWriter (false);
        rig.recorder().stop();
        take = rig.finishedTake();
    }

    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->ending, TakeRecorder::Ending::diskFull);
    const auto queued = signal.getNumSamples() - (int) rig.recorder().getSamplesLost();
    ASSERT_GT (take->lengthInSamples, queued) << "the disk filled up within the silence";
    ASSERT_LT (take->lengthInSamples, signal.getNumSamples());
    EXPECT_EQ (take->samplesLost, take->lengthInSamples - queued);

    juce::AudioBuffer<float> expected (1, (int) take->lengthInSamples);
    expected.clear();
    expected.copyFrom (0, 0, signal, 0, 0, queued);
    EXPECT_TRUE (identical (readAudio (file), expected));

    const auto alerts = rig.processor.getDocument().takeAlerts();
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].message.startsWith ("The take lost " + juce::String (take->samplesLost) + " samples because the disk could not keep up; they are silent in the file. The disk is full: the take was stopped at 0:02 and kept as "))
        << alerts[0].message;
}
