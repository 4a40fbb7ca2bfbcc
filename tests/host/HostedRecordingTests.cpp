#include <gtest/gtest.h>

#include "FakeMouse.h"
#include "PluginHome.h"
#include "PluginHost.h"
#include "ScreenGrab.h"
#include "service/audiofile/BroadcastWaveTime.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

#include <atomic>

using namespace larkhelm::host;
using namespace larkhelm::test;

namespace
{
// The Record button sits in the audio region's top right corner: the region spans
// (20, 159, 460 x 135) of the window, the button is 28 px round, 6 px in from the
// region's right edge and 7 px down.
const juce::Point<int> recordButtonCentre { 460, 180 };

/** The host's transport, as the test moves it. */
struct Transport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (time);
        return info;
    }

    bool playing = false;
    juce::int64 time = 0;
};

juce::File takeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Larkhelm").getChildFile ("Takes");
}

juce::Array<juce::File> takes()
{
    return takeFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
}

/** The plug-in in a host window, with the token in place so that its region shows. */
struct RecordingHost
{
    RecordingHost()
    {
        if (! mouse.isOpen() || ! service.isRunning() || ! storeToken (service.token()))
            return;

        plugin = createPlugin (48000.0, 512);
        if (plugin == nullptr)
            return;

        plugin->setPlayHead (&transport);
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return;

        FakeMouse::ignoreXErrors();
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The region appears once the stored token brought the catalogue.
        ready = runUntil ([] { return cachedClips() == 5; }, 30000);
        pumpMessages (300);
    }

    ~RecordingHost()
    {
        editor.reset();
        if (plugin != nullptr)
            plugin->setPlayHead (nullptr);
        flushMessages();
    }

    void configure (double rate, int block, int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        plugin->releaseResources();
        ASSERT_TRUE (plugin->setBusesLayout ({ { set }, { set } }));
        plugin->setRateAndBufferSizeDetails (rate, block);
        plugin->prepareToPlay (rate, block);
        blockSize = block;
        numChannels = channels;
    }

    /** Presses Record and returns the take file it opened (armed or recording). A click is
        only repeated when nothing came of it for long enough that it was surely lost (the
        window not yet mapped): a repeated click that arrived would stop the take.
    */
    juce::File pressRecord()
    {
        const auto before = takes();

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto origin = editor->getScreenPosition();
            mouse.clickAt (origin.x + recordButtonCentre.x, origin.y + recordButtonCentre.y);

            juce::File opened;
            const auto found = runUntil ([&] {
                for (const auto& f : takes())
                    if (! before.contains (f))
                        opened = f;
                return opened != juce::File();
            },
                                         10000);

            if (found)
                return opened;
        }

        return {};
    }

    /** Feeds the signal through processBlock, the transport moving while it plays. */
    void feed (const juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;

        feedInBlocks (signal, numChannels, blockSize, [&] (juce::AudioBuffer<float>& buffer) {
            {
                const juce::ScopedLock sl (plugin->getCallbackLock());
                plugin->processBlock (buffer, midi);
            }

            if (transport.playing)
                transport.time += buffer.getNumSamples();
        });
    }

    /** Waits until the take is closed: its time reference is written last. */
    static bool waitForTake (const juce::File& file, juce::int64 timeReference)
    {
        const auto done = runUntil ([&] { return larkhelm::readBroadcastWaveTime (file) == std::optional<juce::int64> (timeReference); }, 20000);
        // The recorder becomes idle on the plug-in's message thread right after.
        pumpMessages (300);
        return done;
    }

    FakeMouse mouse;
    ScopedDevService service;
    Transport transport;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    larkhelm::test::HostedEditor<> editor;
    bool ready = false;
    int blockSize = 512, numChannels = 2;
};
} // namespace

TEST (HostedRecording, ATakeHoldsTheTrackSampleForSampleAndFollowsTheTransport)
{
    RecordingHost host;
    ASSERT_TRUE (host.mouse.isOpen()) << "needs an X display with the XTEST extension";
    ASSERT_TRUE (host.ready) << "the plug-in's window did not come up with its region";

    int seed = 0;

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto block : { 1, 64, 441, 4096 })
        {
            for (const auto channels : { 1, 2 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block) + ", " + juce::String (channels) + " ch");
                host.configure (rate, block, channels);

                // Pressed while the host is stopped: armed, nothing is taken yet.
                host.transport.playing = false;
                host.transport.time = 1000 + seed;
                const auto file = host.pressRecord();
                ASSERT_NE (file, juce::File()) << "Record opened no take";
                host.feed (gridNoise (channels, 2 * block + 5, ++seed));

                // Playback starts: the take starts with it, at the transport's position.
                const auto startedAt = host.transport.time;
                host.transport.playing = true;
                const auto signal = gridNoise (channels, block == 1 ? 4000 : (int) rate / 10 + 3, ++seed);
                host.feed (signal);

                // Playback stops: the take ends there.
                host.transport.playing = false;
                host.feed (gridNoise (channels, block, ++seed));
                ASSERT_TRUE (RecordingHost::waitForTake (file, startedAt));

                double fileRate = 0.0;
                const auto recorded = readAudio (file, &fileRate);
                EXPECT_EQ (fileRate, rate);
                EXPECT_TRUE (identical (recorded, signal))
                    << recorded.getNumChannels() << " x " << recorded.getNumSamples() << " recorded of "
                    << signal.getNumChannels() << " x " << signal.getNumSamples();
            }
        }
    }
}

TEST (HostedRecording, PressedDuringPlaybackItRecordsAtOnceAndStopsOnTheSecondPress)
{
    RecordingHost host;
    ASSERT_TRUE (host.mouse.isOpen()) << "needs an X display with the XTEST extension";
    ASSERT_TRUE (host.ready) << "the plug-in's window did not come up with its region";

    host.configure (48000.0, 256, 2);
    host.transport.playing = true;
    host.transport.time = 5000;
    host.feed (gridNoise (2, 1024, 1));

    const auto file = host.pressRecord();
    ASSERT_NE (file, juce::File());
    const auto startedAt = host.transport.time;

    // The same block over and over while it records; the transport plays on after the
    // second press, which ends the take by itself. The test feeds far faster than real
    // time, so the take stays within the recorder's two-second queue: more would be lost
    // whenever the writer is not scheduled, as it would be live.
    const auto block = gridNoise (2, 256, 2);
    juce::AudioBuffer<float> signal (2, 200 * 256);
    for (int i = 0; i < 200; ++i)
        for (int c = 0; c < 2; ++c)
            signal.copyFrom (c, i * 256, block, c, 0, 256);
    host.feed (signal);

    const auto origin = host.editor->getScreenPosition();
    host.mouse.clickAt (origin.x + recordButtonCentre.x, origin.y + recordButtonCentre.y);
    ASSERT_TRUE (RecordingHost::waitForTake (file, startedAt));

    const auto recorded = readAudio (file);
    EXPECT_TRUE (identical (recorded, signal)) << recorded.getNumChannels() << " x " << recorded.getNumSamples() << " recorded of "
                                               << signal.getNumChannels() << " x " << signal.getNumSamples();
}

TEST (HostedRecording, TheTakeGoesOnThroughTheHostsBypassAndEndsWhereThePositionJumps)
{
    RecordingHost host;
    ASSERT_TRUE (host.mouse.isOpen()) << "needs an X display with the XTEST extension";
    ASSERT_TRUE (host.ready) << "the plug-in's window did not come up with its region";

    auto* bypass = host.plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr) << "the VST3 wrapper publishes the host's bypass";

    host.configure (48000.0, 256, 2);
    host.transport.playing = true;
    host.transport.time = 20000;
    const auto file = host.pressRecord();
    ASSERT_NE (file, juce::File());
    const auto startedAt = host.transport.time;

    // Bypassed for a stretch in the middle: the track is still played, and the take has it.
    const auto before = gridNoise (2, 2560, 1), bypassed = gridNoise (2, 5120, 2), after = gridNoise (2, 2560, 3);
    host.feed (before);
    bypass->setValueNotifyingHost (1.0f);
    host.feed (bypassed);
    bypass->setValueNotifyingHost (0.0f);
    host.feed (after);

    // The window closes, so that the take's message waits for the next one (an alert
    // left open would outlive the plug-in in this host). Then the host loops back: what
    // follows belongs elsewhere on the timeline.
    host.editor.reset();
    host.transport.time = startedAt;
    host.feed (gridNoise (2, 2560, 4));
    ASSERT_TRUE (RecordingHost::waitForTake (file, startedAt));

    juce::AudioBuffer<float> expected (2, before.getNumSamples() + bypassed.getNumSamples() + after.getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        expected.copyFrom (c, 0, before, c, 0, before.getNumSamples());
        expected.copyFrom (c, before.getNumSamples(), bypassed, c, 0, bypassed.getNumSamples());
        expected.copyFrom (c, before.getNumSamples() + bypassed.getNumSamples(), after, c, 0, after.getNumSamples());
    }

    const auto recorded = readAudio (file);
    EXPECT_TRUE (identical (recorded, expected)) << recorded.getNumSamples() << " samples recorded of " << expected.getNumSamples();
}

TEST (HostedRecording, DeactivatingThePluginEndsTheTakeWithWhatItHolds)
{
    RecordingHost host;
    ASSERT_TRUE (host.mouse.isOpen()) << "needs an X display with the XTEST extension";
    ASSERT_TRUE (host.ready) << "the plug-in's window did not come up with its region";

    host.configure (48000.0, 256, 2);
    host.transport.playing = true;
    host.transport.time = 90000;
    const auto file = host.pressRecord();
    ASSERT_NE (file, juce::File());

    const auto held = gridNoise (2, 4096, 5);
    host.feed (held);

    // The window closes (the take's message waits for the next), and the host
    // deactivates the plug-in (VST3 setActive (false)): no more blocks come, so the take
    // is closed there, with its time reference written last.
    host.editor.reset();
    host.plugin->releaseResources();
    ASSERT_TRUE (RecordingHost::waitForTake (file, 90000)) << "the take still runs on a deactivated plug-in";
    EXPECT_TRUE (identical (readAudio (file), held));
}

TEST (HostedRecording, AQuickClickAfterTheTooltipShowedStartsAndStopsTheTake)
{
    RecordingHost host;
    ASSERT_TRUE (host.mouse.isOpen()) << "needs an X display with the XTEST extension";
    ASSERT_TRUE (host.ready) << "the plug-in's window did not come up with its region";
    host.configure (48000.0, 256, 2);

    // Tips show while the plug-in's window is the active one: a click on its background
    // makes it so.
    const auto origin = host.editor->getScreenPosition();
    host.mouse.clickAt (origin.x + 8, origin.y + 240);

    // The pointer rests on the button's upper left until its tooltip shows (JUCE puts a
    // tip beside the pointer, below and to the right); then the user moves on to the
    // button's right-hand side and clicks at once, the button going down and up with no
    // hold, as a quick click does.
    const juce::Point<int> button { origin.x + recordButtonCentre.x, origin.y + recordButtonCentre.y };
    const auto restAt = button + juce::Point<int> (-11, -6);
    const auto clickAt = button + juce::Point<int> (13, 2);

    const auto withoutTip = shownTopLevelWindows();
    const auto clickAfterTheTip = [&] {
        host.mouse.moveTo (5, 5);
        runUntil ([&] { return shownTopLevelWindows() == withoutTip; }, 5000);
        host.mouse.moveTo (restAt.x, restAt.y);
        const auto tipShown = runUntil ([&] { return shownTopLevelWindows() > withoutTip; }, 5000);
        host.mouse.moveAndClickAt (clickAt.x, clickAt.y);
        return tipShown;
    };

    const auto before = takes();
    ASSERT_TRUE (clickAfterTheTip()) << "the button's tooltip showed";

    juce::File file;
    ASSERT_TRUE (runUntil ([&] {
        for (const auto& f : takes())
            if (! before.contains (f))
                file = f;
        return file != juce::File();
    },
                           5000))
        << "the click armed a take";

    // Armed while the host is stopped: the second quick click cancels it, and its file goes.
    ASSERT_TRUE (clickAfterTheTip());
    EXPECT_TRUE (runUntil ([&] { return ! file.exists(); }, 5000)) << "the second click stopped the take";
}
