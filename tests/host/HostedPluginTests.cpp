/*
 * Checks the VST3 plug-in from the host's side: what it reports about itself, which layouts it
 * takes, and that audio leaves it unaltered. Audio checks follow one path: a noise block is
 * copied, the copy goes through processBlock in place, and identical compares it with the
 * untouched original. The last test runs that path on a second thread while the test's own thread
 * opens and closes editors, with atomics carrying the results back.
 */
#include <gtest/gtest.h>

#include "PluginHost.h"
#include "support/TestBuffers.h"

#include <thread>

using namespace larkhelm::host;
using larkhelm::test::identical;
using larkhelm::test::noise;

namespace
{
using Set = juce::AudioChannelSet;

} // namespace

TEST (HostedPlugin, ListsOneEffectNamedLarkhelm)
{
    const auto found = describePlugin();
    // Has to stop the test on a mismatch, because found[0] is dereferenced next.
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Larkhelm");
    EXPECT_EQ (d.manufacturerName, "Larkhelm");
    EXPECT_EQ (d.version, "0.1.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostedPlugin, OffersMatchingMonoAndStereoLayoutsOnly)
{
    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    struct Case
    {
        Set input, output;
        bool accepted;
    };

    // Equal channel counts are not enough: 5.1 to 5.1 matches and is still expected to be refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::stereo(), Set::quadraphonic(), false },
    };

    plugin->releaseResources(); // arrangements change only while the plug-in is inactive

    // One instance serves all cases, so a layout taken earlier stays in force. After the stereo
    // case, mono to stereo is compared with stereo to stereo and gives false even if
    // setBusesLayout returned true.
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        // The host asks the plug-in to take the arrangement; a refused one leaves it unchanged.
        const auto taken = plugin->setBusesLayout (layout) && plugin->getBusesLayout() == layout;
        EXPECT_EQ (taken, c.accepted) << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (HostedPlugin, PassesStereoInputBitExactly)
{
    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        // The block index is the seed, so a failure reported for a block can be repeated with the
        // same input.
        const auto input = noise (2, 512, block);
        auto buffer = input;
        plugin->processBlock (buffer, midi);
        ASSERT_TRUE (identical (buffer, input)) << "block " << block;
    }
}

TEST (HostedPlugin, RestoringAnyStateChangesNothing)
{
    auto plugin = createPlugin (44100.0, 256);
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    juce::MidiBuffer midi;
    const auto input = noise (2, 256, 99);

    // Three states in turn: the plug-in's own, four bytes of text, and 1000 zero bytes. The same
    // instance takes them all, so each starts from whatever the one before left behind.
    for (const auto& block : { saved, juce::MemoryBlock ("junk", 4), juce::MemoryBlock (1000, true) })
    {
        plugin->setStateInformation (block.getData(), (int) block.getSize());
        auto buffer = input;
        plugin->processBlock (buffer, midi);
        EXPECT_TRUE (identical (buffer, input));

        juce::MemoryBlock again;
        plugin->getStateInformation (again);
        EXPECT_EQ (again, saved) << "the plug-in's saved state does not depend on what was restored";
    }
}

TEST (HostedPlugin, EditorOpensAtItsFixedSize)
{
    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    larkhelm::test::HostedEditor<> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 500);
    EXPECT_EQ (editor->getHeight(), 540);
    editor.reset();
}

TEST (HostedPlugin, SurvivesEditorsOpeningAndClosingWhileAudioRuns)
{
    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    struct Setting
    {
        double rate;
        int block;
    };
    // The 1024 block is larger than the 512 the plug-in was created with, so each setting has to
    // be prepared before its audio starts.
    const Setting settings[] = { { 48000.0, 512 }, { 44100.0, 64 }, { 96000.0, 1024 }, { 22050.0, 33 } };

    for (const auto& setting : settings)
    {
        plugin->releaseResources();
        plugin->setRateAndBufferSizeDetails (setting.rate, setting.block);
        plugin->prepareToPlay (setting.rate, setting.block);

        // Only the audio thread writes exact, finite and blocks, so the separate load and store in
        // "exact = exact && ..." cannot lose an update. One bad block keeps a flag false for the
        // rest of the setting.
        std::atomic<bool> running { true }, exact { true }, finite { true };
        std::atomic<int> blocks { 0 };

        std::thread audio ([&] {
            juce::MidiBuffer midi;
            int seed = 0;
            while (running)
            {
                const auto input = noise (2, setting.block, ++seed);
                auto buffer = input;
                {
                    // Held for processBlock alone; making the noise and comparing it stay outside,
                    // so the lock is free between blocks.
                    const juce::ScopedLock sl (plugin->getCallbackLock());
                    plugin->processBlock (buffer, midi);
                }
                exact = exact && identical (buffer, input);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < setting.block; ++i)
                        finite = finite && std::isfinite (buffer.getSample (c, i));
                ++blocks;
            }
        });

        for (int i = 0; i < 13; ++i)
        {
            larkhelm::test::HostedEditor<> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            // Gives the open editor about 5 ms of messages, roughly 65 ms over the 13 rounds.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            editor.reset();
        }

        running = false;
        // The thread refers to this round's locals, so it must end before they do; joining also
        // makes the results final before they are read.
        audio.join();

        // Both flags start out true, so without at least one processed block the two checks below
        // would pass on nothing.
        EXPECT_GT (blocks.load(), 0) << setting.rate;
        EXPECT_TRUE (exact) << "pass-through stays exact at " << setting.rate << " Hz, " << setting.block;
        EXPECT_TRUE (finite);
    }
}
