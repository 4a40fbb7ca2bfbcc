/*
 * Exercises LarkhelmProcessor through the calls a host makes: identity and bus queries, processing
 * a block, saving and loading state, and opening the editor. Each test builds its own processors,
 * so the track contents of one never reach another. The state tests fill a track with fillTrack,
 * save it as a block of bytes and compare document contents after loading. What the tests do share
 * is JUCE's process-wide createInstance pointer, which ScopedStandaloneMode swaps and puts back.
 */
#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "support/TestBuffers.h"

using larkhelm::test::identical;
using larkhelm::test::noise;

namespace
{
using Set = juce::AudioChannelSet;

/** Makes isStandaloneApp() answer true while alive, as in the stand-alone deliverable. */
struct ScopedStandaloneMode
{
    // JUCE's isStandaloneApp() only asks whether createInstance is non-null. The function set here
    // therefore matters by its presence, and the null it returns is no obstacle.
    ScopedStandaloneMode() : previous (juce::JUCEApplicationBase::createInstance)
    {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    }

    // Puts the saved pointer back even when a test returns early, otherwise every later test in
    // the process would run in stand-alone mode.
    ~ScopedStandaloneMode() { juce::JUCEApplicationBase::createInstance = previous; }

    juce::JUCEApplicationBase::CreateInstanceFunction previous;
};
} // namespace

TEST (Processor, IdentityProgramsAndMidi)
{
    LarkhelmProcessor processor;

    EXPECT_EQ (processor.getName(), "Larkhelm");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    // These have to hold before going on: getBus() returns null for an index that does not exist,
    // and the lines below dereference it.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Case
    {
        Set input, output;
        bool accepted;
    };

    // Both a wrong width and a mismatch must be refused: 5.1 to 5.1 matches but is too wide, mono
    // to stereo has allowed widths that differ.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    LarkhelmProcessor processor;

    for (const auto& c : cases)
    {
        // One bus each way, as the processor declares. With another number of buses JUCE refuses
        // the layout before the processor's own rule is asked.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (Processor, PluginPassesInputThroughUnchangedWhileStandaloneOutputsSilence)
{
    LarkhelmProcessor processor;
    // A direct prepareToPlay() call does not store the rate and block size in the base class, so
    // they are set first, as a host wrapper does.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    const auto input = noise (2, 512, 1);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    // processBlock() works in place, so it gets a copy and the untouched input remains to compare
    // with.
    auto buffer = input;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (identical (buffer, input));
    EXPECT_EQ (midi.getNumEvents(), 1);

    // Switched on after the processor was built and prepared, so the silence below shows that the
    // mode takes effect on an instance already running.
    ScopedStandaloneMode standalone;
    buffer = input;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, buffer.getNumSamples()), 0.0f);
}

namespace
{
/** A track with something of everything, its files in a folder of the sandbox. */
void fillTrack (larkhelm::TrackDocument& document, const juce::File& folder)
{
    const auto take = folder.getChildFile ("Take 1.wav");
    take.replaceWithText ("stands for a take");
    document.addTake (take);
    document.chooseFile (take);
    document.chooseArtist ("gpu-Tenor", "Tenor");
    document.setPitch (3);
    document.setAutoPredict (true);

    larkhelm::RenderRecord done;
    done.input = take;
    done.artistId = "gpu-Tenor";
    done.artistName = "Tenor";
    done.pitch = 3;
    // A fixed time in milliseconds keeps the record independent of the clock.
    done.started = juce::Time (1767225600000);
    done.jobId = 17;
    done.inferHash = "h17";
    done.state = larkhelm::RenderState::done;
    done.result = folder.getChildFile ("Take 1 (Tenor).wav");
    document.addRender (done);
}
} // namespace

TEST (Processor, StateCarriesTheTrackIntoANewInstance)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("track", {});
    ASSERT_TRUE (folder.createDirectory());

    LarkhelmProcessor saved;
    fillTrack (saved.getDocument(), folder);
    juce::MemoryBlock state;
    saved.getStateInformation (state);
    EXPECT_GT (state.getSize(), 0u);

    LarkhelmProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (restored.getDocument().getContents() == saved.getDocument().getContents());

    // A host hands in what it was given, however often.
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // The second load meets a track that is already filled. A load that appended instead of
    // replacing would now hold the take and the render twice.
    EXPECT_TRUE (restored.getDocument().getContents() == saved.getDocument().getContents());
    folder.deleteRecursively();
}

TEST (Processor, AnEmptyOrDamagedStateChangesNothingAndTheInstanceGoesOn)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("track", {});
    ASSERT_TRUE (folder.createDirectory());

    LarkhelmProcessor source;
    fillTrack (source.getDocument(), folder);
    juce::MemoryBlock whole;
    source.getStateInformation (whole);

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    // The garbage case gives its length, 10, because the first byte is zero and would end a C
    // string. The cut one keeps a genuine beginning and lacks only its last 5 bytes.
    const Case cases[] = {
        { "empty, as earlier versions saved", {} },
        { "garbage", juce::MemoryBlock ("\x00\xff garbage", 10) },
        { "zeros", juce::MemoryBlock (4096, true) },
        { "cut short", juce::MemoryBlock (whole.getData(), whole.getSize() - 5) },
    };

    const auto input = noise (2, 256, 7);
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        LarkhelmProcessor processor;
        processor.setRateAndBufferSizeDetails (44100.0, 256);
        processor.prepareToPlay (44100.0, 256);
        // Gives the track something to lose, so a load that fails but clears the document first
        // shows up as a difference.
        processor.getDocument().chooseArtist ("gpu-Alto", "Alto");
        const auto before = processor.getDocument().getContents();

        processor.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_TRUE (processor.getDocument().getContents() == before) << c.name;

        auto buffer = input;
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (identical (buffer, input)) << c.name;
    }

    folder.deleteRecursively();
}

TEST (Processor, SettingsStoreIsCreatedOnceWithTheDefaultLocation)
{
    LarkhelmProcessor processor;
    auto* first = processor.getSettings();

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, processor.getSettings());
    EXPECT_EQ (first->getFile(), juce::File ("~/.config/larkhelm/Larkhelm.settings"));
    EXPECT_TRUE (first->getFile().isAChildOf (juce::File ("~")));
}

TEST (Processor, CreatesTheEditorAtItsFixedSize)
{
    LarkhelmProcessor processor;
    // The caller owns what createEditor() returns. Declared after the processor, the editor is
    // destroyed before it, as it must be since it refers to the processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 500);
    EXPECT_EQ (editor->getHeight(), 540);
    EXPECT_FALSE (editor->isResizable());
}
