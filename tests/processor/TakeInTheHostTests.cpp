// A take follows what the host does with the plug-in while it records: blocks it bypasses,
// jumps of its playing position, and deactivating or preparing the plug-in again.

#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "service/audiofile/BroadcastWaveTime.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

#include <atomic>

using namespace larkhelm::test;

namespace
{
/** The host's transport, moved by the rig while it plays. */
struct Transport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing.load());

        if (givesTime)
            info.setTimeInSamples (time.load());

        return info;
    }

    std::atomic<bool> playing { true };
    std::atomic<juce::int64> time { 0 };
    bool givesTime = true;
};

/** A prepared processor that a host plays, fed from the test's thread. Offline, so that
    the recorder waits for its writer and a take holds every sample however fast the test
    feeds.
*/
struct HostRig
{
    explicit HostRig (double rate = 48000.0, int block = 480, int channels = 2,
                      juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3)
        : blockSize (block), numChannels (channels), processor (makeProcessor (type))
    {
        const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor->setBusesLayout ({ { layout }, { layout } });
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->setNonRealtime (true);
        processor->setPlayHead (&transport);
        processor->prepareToPlay (rate, block);
    }

    ~HostRig() { processor->setPlayHead (nullptr); }

    static std::unique_ptr<LarkhelmProcessor> makeProcessor (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        auto made = std::make_unique<LarkhelmProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }

    /** Feeds the signal in blocks, through the bypassed callback when asked; the transport
        moves on by each block while it plays. Returns what came out.
    */
    juce::AudioBuffer<float> feed (const juce::AudioBuffer<float>& signal, bool bypassed = false, int block = 0)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> out (numChannels, signal.getNumSamples());
        int done = 0;

        feedInBlocks (signal, numChannels, block > 0 ? block : blockSize, [&] (juce::AudioBuffer<float>& buffer) {
            if (bypassed)
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);

            for (int c = 0; c < numChannels; ++c)
                out.copyFrom (c, done, buffer, c, 0, buffer.getNumSamples());

            done += buffer.getNumSamples();

            if (transport.playing)
                transport.time += buffer.getNumSamples();
        });

        return out;
    }

    TakeRecorder& recorder() { return processor->getTakeRecorder(); }

    juce::File arm (const juce::String& name)
    {
        const auto file = folder.getChildFile (name + ".wav");
        return recorder().arm (file) ? file : juce::File();
    }

    /** Waits for the take that is finishing to be reported to the track. */
    std::optional<TakeRecorder::Take> finishedTake()
    {
        if (! runUntil ([&] { return recorder().getState() == TakeRecorder::State::idle; }, 20000))
            return std::nullopt;

        flushMessages();
        return recorder().getLastTake();
    }

    /** The messages the track holds for the next window, as "title: message". */
    juce::StringArray alerts()
    {
        juce::StringArray shown;
        for (const auto& a : processor->getDocument().takeAlerts())
            shown.add (a.title + ": " + a.message);
        return shown;
    }

    const juce::File& chosenFile() { return processor->getDocument().getContents().chosenFile.file; }

    const int blockSize, numChannels;
    const juce::File folder = freshFolder ("host-takes");
    Transport transport;
    std::unique_ptr<LarkhelmProcessor> processor;
};

juce::AudioBuffer<float> joined (std::initializer_list<const juce::AudioBuffer<float>*> parts)
{
    int length = 0;
    for (const auto* p : parts)
        length += p->getNumSamples();

    juce::AudioBuffer<float> all (parts.begin()[0]->getNumChannels(), length);
    int at = 0;
    for (const auto* p : parts)
    {
        for (int c = 0; c < all.getNumChannels(); ++c)
            all.copyFrom (c, at, *p, c, 0, p->getNumSamples());
        at += p->getNumSamples();
    }
    return all;
}
} // namespace

TEST (TakeInTheHost, BlocksTheHostBypassesAreRecordedAndPassTheirInputThrough)
{
    HostRig rig;
    rig.transport.time = 96000;
    const auto file = rig.arm ("bypassed");
    ASSERT_NE (file, juce::File());

    const auto before = gridNoise (2, 4800, 1), bypassed = gridNoise (2, 9600, 2), after = gridNoise (2, 4800, 3);
    rig.feed (before);
    const auto passed = rig.feed (bypassed, true);
    rig.feed (after);
    rig.recorder().stop();

    EXPECT_TRUE (identical (passed, bypassed)) << "bypassed, the input passes unchanged";

    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->ending, TakeRecorder::Ending::stopPressed);
    EXPECT_EQ (take->timeReference, 96000);

    const auto recorded = readAudio (file);
    EXPECT_TRUE (identical (recorded, joined ({ &before, &bypassed, &after })))
        << recorded.getNumSamples() << " samples recorded of " << before.getNumSamples() + bypassed.getNumSamples() + after.getNumSamples();
    EXPECT_EQ (rig.chosenFile(), file);
    EXPECT_TRUE (rig.alerts().isEmpty()) << rig.alerts().joinIntoString ("\n");
}

TEST (TakeInTheHost, AJumpOfThePlayingPositionEndsTheTakeWithWhatCameBefore)
{
    struct Case
    {
        const char* what;
        juce::int64 jumpBy; // from where the position should have been
        double rate;
        int samplesBefore;
        const char* endsAt;
    };

    const Case cases[] = {
        { "a loop back to the start", -48000 - 2 * 4800, 48000.0, 2 * 4800, "0:00" },
        { "a relocation forward", 1000000, 48000.0, 4800 + 17, "0:00" },
        { "one sample back", -1, 48000.0, 4800, "0:00" },
        { "one sample forward", 1, 8000.0, 8000 * 42 + 4000, "0:42" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostRig rig (c.rate, 480, 1);
        rig.transport.time = 48000;
        const auto file = rig.arm ("jump");
        ASSERT_NE (file, juce::File());

        const auto before = gridNoise (1, c.samplesBefore, 4);
        rig.feed (before);
        rig.transport.time += c.jumpBy;
        rig.feed (gridNoise (1, 4800, 5));

        const auto take = rig.finishedTake();
        ASSERT_TRUE (take.has_value());
        EXPECT_EQ (take->ending, TakeRecorder::Ending::positionJumped);
        EXPECT_EQ (take->timeReference, 48000);
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (48000));
        EXPECT_TRUE (identical (readAudio (file), before)) << "the take keeps what came before the jump, and only that";
        EXPECT_EQ (rig.chosenFile(), file);
        EXPECT_EQ (rig.alerts(), juce::StringArray ("Recording: The host's position jumped: the take ends at " + juce::String (c.endsAt)));
    }
}

TEST (TakeInTheHost, APositionThatMovesOnWithTheBlocksIsNoJump)
{
    // Blocks of every size, as hosts give them around loop points and automation; and a
    // host that gives no position at all, which the take cannot check.
    for (const auto givesTime : { true, false })
    {
        SCOPED_TRACE (givesTime ? "a position in samples" : "no position");
        HostRig rig (44100.0, 4096, 2);
        rig.transport.givesTime = givesTime;
        const auto file = rig.arm ("steady");
        ASSERT_NE (file, juce::File());

        std::vector<juce::AudioBuffer<float>> parts;
        for (const auto block : { 1, 37, 4096, 441, 2 })
        {
            parts.push_back (gridNoise (2, 3 * block + 1, block));
            rig.feed (parts.back(), false, block);
        }

        rig.recorder().stop();
        const auto take = rig.finishedTake();
        ASSERT_TRUE (take.has_value());
        EXPECT_EQ (take->ending, TakeRecorder::Ending::stopPressed);
        EXPECT_TRUE (identical (readAudio (file), joined ({ &parts[0], &parts[1], &parts[2], &parts[3], &parts[4] })));
        EXPECT_TRUE (rig.alerts().isEmpty()) << rig.alerts().joinIntoString ("\n");
    }
}

TEST (TakeInTheHost, TheHostStoppingThePluginEndsTheTakeWithWhatItHolds)
{
    for (const auto prepareAgain : { false, true })
    {
        SCOPED_TRACE (prepareAgain ? "prepareToPlay" : "releaseResources");
        HostRig rig (8000.0, 400, 2);
        rig.transport.time = 1234;
        const auto file = rig.arm ("host-stopped");
        ASSERT_NE (file, juce::File());

        const auto recorded = gridNoise (2, 8000 * 3 + 100, 6);
        rig.feed (recorded);

        if (prepareAgain)
            rig.processor->prepareToPlay (8000.0, 400);
        else
            rig.processor->releaseResources();

        // Once the host has let go of the plug-in, the take no longer runs: no clock shows
        // "recording" for an input that no longer comes.
        const auto take = rig.finishedTake();
        ASSERT_TRUE (take.has_value());
        EXPECT_FALSE (rig.recorder().isActive());
        EXPECT_EQ (take->ending, TakeRecorder::Ending::hostStoppedPlugin);
        EXPECT_TRUE (identical (readAudio (file), recorded));
        EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::optional<juce::int64> (1234));
        EXPECT_EQ (rig.chosenFile(), file);
        EXPECT_EQ (rig.alerts(), juce::StringArray ("Recording: The host stopped the plug-in: the take ends at 0:03"));
    }
}

TEST (TakeInTheHost, AnArmedTakeThatTheHostStopsLeavesNoFileAndChoosesNothing)
{
    for (const auto prepareAgain : { false, true })
    {
        SCOPED_TRACE (prepareAgain ? "prepareToPlay" : "releaseResources");
        HostRig rig;
        rig.transport.playing = false;
        const auto file = rig.arm ("never-played");
        ASSERT_NE (file, juce::File());
        rig.feed (gridNoise (2, 4800, 7)); // the host is stopped: nothing is taken

        if (prepareAgain)
            rig.processor->prepareToPlay (48000.0, 480);
        else
            rig.processor->releaseResources();

        ASSERT_TRUE (rig.finishedTake().has_value());
        EXPECT_FALSE (file.exists()) << "an empty take is deleted";
        EXPECT_TRUE (rig.folder.findChildFiles (juce::File::findFiles, false).isEmpty());
        EXPECT_EQ (rig.chosenFile(), juce::File());
        EXPECT_TRUE (rig.processor->getDocument().getContents().takes.empty());

        const auto alerts = rig.alerts();
        ASSERT_EQ (alerts.size(), 1);
        EXPECT_EQ (alerts[0], "Recording: The host stopped the plug-in before playback started: nothing was recorded");

        // The instance records again once the host prepares it.
        if (! prepareAgain)
            rig.processor->prepareToPlay (48000.0, 480);

        rig.transport.playing = true;
        const auto again = rig.arm ("again");
        ASSERT_NE (again, juce::File());
        const auto signal = gridNoise (2, 960, 8);
        rig.feed (signal);
        rig.recorder().stop();
        ASSERT_TRUE (rig.finishedTake().has_value());
        EXPECT_TRUE (identical (readAudio (again), signal));
    }
}

TEST (TakeInTheHost, TheAppsTakeCarriesNoTimeReference)
{
    // The app's play head counts the device's samples since it started: a place on no
    // timeline that a host could put the take back at.
    HostRig rig (48000.0, 480, 2, juce::AudioProcessor::wrapperType_Standalone);
    rig.transport.time = 5555;
    const auto file = rig.arm ("app");
    ASSERT_NE (file, juce::File());

    const auto signal = gridNoise (2, 4800, 9);
    rig.feed (signal);
    rig.recorder().stop();

    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_TRUE (take->written);
    EXPECT_EQ (larkhelm::readBroadcastWaveTime (file), std::nullopt);

    // The app's take starts with a block that began once its input was open, which may
    // be the second one here; from there on it holds the input as it came.
    const auto recorded = readAudio (file);
    const auto skipped = signal.getNumSamples() - recorded.getNumSamples();
    ASSERT_TRUE (skipped == 0 || skipped == 480 || skipped == 960) << skipped;
    juce::AudioBuffer<float> tail (2, recorded.getNumSamples());
    for (int c = 0; c < 2; ++c)
        tail.copyFrom (c, 0, signal, c, skipped, recorded.getNumSamples());
    EXPECT_TRUE (identical (recorded, tail));
}

TEST (TakeInTheHost, InTheAppTheAudioDeviceStoppingEndsTheTakeAndSaysSo)
{
    // The app has no host: its wrapper prepares and releases the processor when the audio
    // device starts and stops (its settings changed, it went away).
    HostRig rig (8000.0, 400, 2, juce::AudioProcessor::wrapperType_Standalone);
    const auto file = rig.arm ("device-stopped");
    ASSERT_NE (file, juce::File());
    rig.feed (gridNoise (2, 8000 * 2 + 800, 10));
    rig.processor->releaseResources();

    const auto take = rig.finishedTake();
    ASSERT_TRUE (take.has_value());
    EXPECT_EQ (take->ending, TakeRecorder::Ending::hostStoppedPlugin);
    EXPECT_EQ (rig.chosenFile(), file);
    EXPECT_EQ (rig.alerts(), juce::StringArray ("Recording: The audio device stopped: the take ends at 0:02"));
}
