// The stand-alone app's wrapper mutes the device's input by default. A take lifts that
// mute while it runs: before its first block, and back as it was on every way out, the
// app's quit included, unless the user set it meanwhile. JUCE's own wrapper (its plug-in
// holder, with its settings and its device manager) runs here, fed by a sound card that
// the test clocks block by block.

#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "service/storage/UserFolders.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

using namespace larkhelm::test;

namespace
{
constexpr double cardRate = 48000.0;
constexpr int cardBlock = 256;

/** A stereo sound card whose callbacks the test makes, one block at a time, with the
    input it is given: what a device's audio thread hands the app, minus the thread.
*/
class ClockedCard final : public juce::AudioIODevice
{
public:
    ClockedCard() : juce::AudioIODevice ("Clocked card", "Clocked") {}

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "Left", "Right" }; }
    juce::Array<double> getAvailableSampleRates() override { return { cardRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { cardBlock }; }
    int getDefaultBufferSize() override { return cardBlock; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return cardBlock; }
    double getCurrentSampleRate() override { return cardRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** One device callback per block of the signal, each with that block as its input. */
    void deliver (const juce::AudioBuffer<float>& signal)
    {
        juce::AudioBuffer<float> in (2, cardBlock), out (2, cardBlock);

        for (int done = 0; done + cardBlock <= signal.getNumSamples() && callback != nullptr; done += cardBlock)
        {
            for (int c = 0; c < 2; ++c)
                in.copyFrom (c, 0, signal, c, done, cardBlock);

            callback->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 2, out.getArrayOfWritePointers(), 2, cardBlock, {});
        }
    }

private:
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    bool opened = false;
};

class ClockedCardType final : public juce::AudioIODeviceType
{
public:
    ClockedCardType() : juce::AudioIODeviceType ("Clocked") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Clocked card" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        last = new ClockedCard();
        return last;
    }

    ClockedCard* last = nullptr;
};

juce::File appSettingsFile()
{
    return larkhelm::userConfigFolder().getChildFile ("standalone.settings");
}

/** The app as JUCE's wrapper runs it, with the mute setting an earlier run saved. */
struct App
{
    explicit App (bool savedMute)
    {
        appSettingsFile().deleteFile();
        EXPECT_TRUE (appSettingsFile().getParentDirectory().createDirectory());
        {
            juce::PropertiesFile earlier (appSettingsFile(), {});
            earlier.setValue ("shouldMuteInput", savedMute);
            EXPECT_TRUE (earlier.saveIfNeeded());
        }

        // The wrapper's first settings object names a file of its own; the app moves to
        // its own file while the wrapper creates the processor.
        juce::PropertiesFile::Options options;
        options.applicationName = "Larkhelm";
        auto* wrapperDefault = new juce::PropertiesFile (freshFolder ("wrapper-default").getChildFile ("Larkhelm.settings"), options);
        holder = std::make_unique<juce::StandalonePluginHolder> (wrapperDefault, true);

        auto type = std::make_unique<ClockedCardType>();
        cardType = type.get();
        holder->deviceManager.addAudioDeviceType (std::move (type));
        holder->deviceManager.setCurrentAudioDeviceType ("Clocked", true);

        // The wrapper takes its saved setting through its Value's listener.
        flushMessages();
    }

    ~App() { quit(); }

    /** What the app's window does on quit: the wrapper saves and goes. */
    void quit() { holder.reset(); }

    ClockedCard& card() { return *cardType->last; }
    LarkhelmProcessor& processor() { return *dynamic_cast<LarkhelmProcessor*> (holder->processor.get()); }
    TakeRecorder& recorder() { return processor().getTakeRecorder(); }
    bool muted() { return (bool) holder->getMuteInputValue().getValue(); }

    std::unique_ptr<juce::StandalonePluginHolder> holder;
    ClockedCardType* cardType = nullptr;
};

/** Non-zero in every sample, so that a block of the wrapper's silence shows. */
juce::AudioBuffer<float> voice (int samples, int seed)
{
    auto signal = gridNoise (2, samples, seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples; ++i)
            if (std::abs (signal.getSample (c, i)) < 1.0e-6f)
                signal.setSample (c, i, 0.25f);
    return signal;
}

bool savedMute()
{
    return juce::PropertiesFile (appSettingsFile(), {}).getBoolValue ("shouldMuteInput", false);
}

juce::File takeTarget (const juce::String& name)
{
    return freshFolder ("app-takes").getChildFile (name + ".wav");
}
} // namespace

TEST (StandaloneInputMute, TheTakeHasTheDevicesInputFromItsFirstBlockAndTheMuteReturnsAfter)
{
    App app (true);
    ASSERT_NE (app.cardType->last, nullptr) << "the wrapper opened the card";
    ASSERT_TRUE (app.muted());

    // Record is pressed; the device's callbacks go on at once, before the message loop
    // has run again.
    const auto file = takeTarget ("first-block");
    ASSERT_TRUE (app.recorder().arm (file));
    EXPECT_FALSE (app.muted()) << "lifted while the take runs";
    const auto signal = voice (40 * cardBlock, 1);
    app.card().deliver (signal);
    app.recorder().stop();
    ASSERT_TRUE (runUntil ([&] { return ! app.recorder().isActive(); }, 10000));

    // The take begins with a callback that began once the mute was lifted (the first
    // or the second after the press) and holds the input from there on.
    const auto recorded = readAudio (file);
    const auto skipped = signal.getNumSamples() - recorded.getNumSamples();
    ASSERT_TRUE (skipped == 0 || skipped == cardBlock || skipped == 2 * cardBlock) << recorded.getNumSamples() << " samples recorded";
    juce::AudioBuffer<float> expected (2, recorded.getNumSamples());
    for (int c = 0; c < 2; ++c)
        expected.copyFrom (c, 0, signal, c, skipped, recorded.getNumSamples());
    EXPECT_TRUE (identical (recorded, expected)) << "first sample " << recorded.getSample (0, 0) << ", the input's " << expected.getSample (0, 0);

    EXPECT_TRUE (app.muted()) << "the mute is back once the take is over";
    app.quit();
    EXPECT_TRUE (savedMute());
}

TEST (StandaloneInputMute, QuittingDuringATakeSavesTheMuteAsItWas)
{
    App app (true);
    ASSERT_NE (app.cardType->last, nullptr);
    ASSERT_TRUE (app.recorder().arm (takeTarget ("quit")));
    app.card().deliver (voice (10 * cardBlock, 2));
    ASSERT_FALSE (app.muted());

    app.quit();
    EXPECT_TRUE (savedMute()) << "the next run starts muted, as the user had it";
}

TEST (StandaloneInputMute, WhatTheUserSetsDuringATakeStays)
{
    struct Case
    {
        const char* what;
        bool savedMute;
        std::vector<bool> userSets; // through the wrapper's own setting, as its dialog does
        bool expected;
    };

    const Case cases[] = {
        { "muted by the user during the take", false, { true }, true },
        { "unmuted by the user after a toggle", true, { true, false }, false },
        { "left alone", true, {}, true },
    };

    for (const auto& c : cases)
    {
        for (const auto quitDuringTake : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (quitDuringTake ? ", then the app quits" : ", then the take ends"));
            App app (c.savedMute);
            ASSERT_NE (app.cardType->last, nullptr);
            ASSERT_TRUE (app.recorder().arm (takeTarget ("user")));
            app.card().deliver (voice (4 * cardBlock, 3));

            for (const auto muted : c.userSets)
            {
                app.holder->getMuteInputValue() = muted;
                flushMessages();
            }

            if (quitDuringTake)
            {
                app.quit();
            }
            else
            {
                app.recorder().stop();
                ASSERT_TRUE (runUntil ([&] { return ! app.recorder().isActive(); }, 10000));
                EXPECT_EQ (app.muted(), c.expected);
                app.quit();
            }

            EXPECT_EQ (savedMute(), c.expected);
        }
    }
}
