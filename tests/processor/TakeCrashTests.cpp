// A host that crashes while it records: the child test below runs the processor as a
// host would, feeding it a known signal at the device's pace, until the test above it
// kills it with SIGKILL, which no code of the child can answer. The take it leaves must
// be a valid WAV file of everything but its last second.
#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "service/audiofile/BroadcastWaveTime.h"
#include "support/ChildTest.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

using namespace larkhelm::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int secondsBeforeTheCrash = 9;
constexpr juce::int64 startsAt = 144000; // the host position of the take's first sample
const char* const crashMarker = "recorded until the crash";

/** The signal the child plays, which the test makes again to compare with. */
juce::AudioBuffer<float> crashSignal()
{
    return gridNoise (2, (int) rate * (secondsBeforeTheCrash + 11), 17);
}

/** A host's transport during playback: it moves on by each block the host processed. */
struct Playing final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (startsAt + samplesPlayed);
        return info;
    }

    juce::int64 samplesPlayed = 0;
};
} // namespace

TEST (TakeCrashChild, RecordsAKnownSignalAtTheDevicesPaceUntilKilled)
{
    const auto target = juce::SystemStats::getEnvironmentVariable ("LARKHELM_CRASH_TAKE", {});

    if (target.isEmpty())
        GTEST_SKIP() << "runs only as the child of TakeCrash";

    Playing playHead;
    LarkhelmProcessor processor;
    processor.setBusesLayout ({ { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (rate, blockSize);
    ASSERT_TRUE (processor.getTakeRecorder().arm (juce::File (target)));

    const auto signal = crashSignal();
    const auto period = std::chrono::duration<double> (blockSize / rate);
    const auto start = std::chrono::steady_clock::now();
    juce::MidiBuffer midi;
    int block = 0;
    auto announced = false;

    feedInBlocks (signal, 2, blockSize, [&] (juce::AudioBuffer<float>& buffer) {
        processor.processBlock (buffer, midi);
        playHead.samplesPlayed += buffer.getNumSamples();
        ++block;

        if (! announced && (juce::int64) block * blockSize >= (juce::int64) rate * secondsBeforeTheCrash)
        {
            announced = true;
            std::cout << crashMarker << std::endl;
        }

        std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * block));
    });

    processor.setPlayHead (nullptr);
    FAIL() << "the signal ran out before the crash";
}

TEST (TakeCrash, AHostKilledNineSecondsIntoATakeLeavesAValidWaveOfAllButTheLastSecond)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ten seconds of waiting for the device's pace; the same writer's threads are checked by the TakeRecorder tests";
#endif

    const auto take = freshFolder ("crash").getChildFile ("Take.wav");
    const auto child = startChildTests ("env LARKHELM_CRASH_TAKE=" + take.getFullPathName().quoted ('\''), "TakeCrashChild.*");

    // The child says when it has fed the nine seconds; it is killed at once.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    auto reached = false;

    while (! (reached = juce::String (child->standardOutput()).contains (crashMarker)) && juce::Time::getMillisecondCounter() < deadline)
        if (child->waitForExit (10))
            break;

    ASSERT_TRUE (reached) << child->standardOutput();
    child->sendSignalToGroup (SIGKILL);
    ASSERT_TRUE (child->waitForExit (10000));
    EXPECT_EQ (child->terminatingSignal(), SIGKILL);

    double takeRate = 0.0;
    const auto recorded = readAudio (take, &takeRate);
    EXPECT_EQ (takeRate, rate);
    ASSERT_EQ (recorded.getNumChannels(), 2) << "no valid WAV file: " << take.getSize() << " bytes";
    EXPECT_GE (recorded.getNumSamples(), (int) rate * (secondsBeforeTheCrash - 1));
    EXPECT_LE (recorded.getNumSamples(), (int) rate * (secondsBeforeTheCrash + 1));

    const auto signal = crashSignal();
    juce::AudioBuffer<float> played (2, juce::jmin (recorded.getNumSamples(), signal.getNumSamples()));
    for (int c = 0; c < 2; ++c)
        played.copyFrom (c, 0, signal, c, 0, played.getNumSamples());

    EXPECT_TRUE (identical (recorded, played)) << "the take is the input, sample for sample";
    EXPECT_EQ (larkhelm::readBroadcastWaveTime (take), std::optional<juce::int64> (startsAt));
}
