/*
 * Drives the preview playback of LarkhelmProcessor through its public calls: togglePreview picks
 * the file, and processBlock, often by way of renderBlocks, yields the audio that is measured. A
 * sine written by makeSine serves as the file, so level and pitch tell whether the preview, the
 * host's input or silence came out. Rig prepares the processor first and feeds a constant 0.25,
 * which lies below the peaks asked of a preview. The last two tests toggle on one thread while
 * another renders or prepares.
 */
#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "support/AllocationCounter.h"
#include "support/RenderBlocks.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <thread>

using namespace larkhelm::test;

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;

/** A prepared processor fed with a constant input, rendering blocks on request. */
struct Rig
{
    Rig (double rate = hostRate, int block = blockSize)
    {
        processor.setPlayConfigDetails (2, 2, rate, block);
        processor.prepareToPlay (rate, block);
    }

    /** Renders n samples of host input 0.25 and returns what came out. */
    juce::AudioBuffer<float> render (int numSamples, int block = blockSize) { return renderBlocks (processor, numSamples, block, 0.25f); }

    LarkhelmProcessor processor;
};

// A failed write is recorded here, but the file is returned all the same, so the calling test goes
// on and may fail again further down. The name's extension and the kind are separate arguments
// that the caller must keep in step.
juce::File makeSine (const juce::String& name, AudioFileKind kind, double rate, double seconds, double frequency)
{
    auto file = freshFolder ("preview").getChildFile (name);
    EXPECT_TRUE (writeSine (file, kind, rate, seconds, frequency));
    return file;
}

// Gives the largest absolute sample over all channels. The range must lie inside the buffer: start
// 6000 with length 42000 ends exactly at 48000.
float peak (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    return buffer.getMagnitude (start, length);
}
} // namespace

TEST (PreviewPlayer, TogglingTheSameFileStopsAndRestartsFromTheBeginning)
{
    Rig rig;
    const auto file = makeSine ("tone.wav", AudioFileKind::wav, 48000.0, 1.0, 440.0);

    rig.processor.togglePreview (file);
    EXPECT_EQ (rig.processor.getPreviewFile(), file);
    const auto firstStart = rig.render (2048);
    // Moves playback on to sample 6144, which is 56.32 periods of 440 Hz. A toggle that resumed
    // from there would start about a third of a period off and fail the comparison below.
    rig.render (4096);

    rig.processor.togglePreview (file);
    EXPECT_EQ (rig.processor.getPreviewFile(), juce::File());
    const auto stopped = rig.render (1024);
    // Sample 100 is in the first block after the toggle, so the return to host audio must be
    // complete within about 2 ms.
    EXPECT_FLOAT_EQ (stopped.getSample (0, 100), 0.25f) << "host audio passes again once stopped";

    rig.processor.togglePreview (file);
    const auto secondStart = rig.render (2048);

    // Both starts read the file from sample 0 through the same resampler set-up.
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (firstStart.getSample (0, i), secondStart.getSample (0, i), 1.0e-6f) << "sample " << i;
    // Two silent or passed-through starts would also compare equal; a peak above 0.4 rules out
    // both.
    EXPECT_GT (peak (firstStart, 1024, 1024), 0.4f);
    EXPECT_TRUE (file.existsAsFile());
}

TEST (PreviewPlayer, AFileOfAnotherRateKeepsItsPitch)
{
    Rig rig (48000.0, 512);
    const auto file = makeSine ("sine-44k.wav", AudioFileKind::wav, 44100.0, 1.0, 1000.0);

    rig.processor.togglePreview (file);
    const auto out = rig.render (24000);

    // Played without rate conversion, the file would run 48000 / 44100 times too fast and measure
    // about 1088 Hz, far outside the tolerance of 5 Hz.
    EXPECT_NEAR (estimateFrequency (out, 48000.0, 2000, 20000), 1000.0, 5.0);
}

TEST (PreviewPlayer, AfterTheEndTheOutputStaysSilentUntilStopped)
{
    Rig rig;
    const auto file = makeSine ("short.wav", AudioFileKind::wav, 48000.0, 0.1, 440.0);

    rig.processor.togglePreview (file);
    const auto out = rig.render (48000);

    // The file lasts 4800 samples, so the first 4000 hold nothing but tone, and the silent range
    // from 6000 on starts 1200 samples after the end, which leaves room for the resampler to run
    // out.
    EXPECT_GT (peak (out, 0, 4000), 0.4f);
    EXPECT_EQ (peak (out, 6000, 42000), 0.0f) << "neither the file nor the host's input is heard";

    // A preview that has played out still counts as the current one, so this toggle stops it
    // instead of starting it again.
    rig.processor.togglePreview (file);
    const auto after = rig.render (512);
    EXPECT_FLOAT_EQ (after.getSample (1, 10), 0.25f);
}

TEST (PreviewPlayer, UnreadableFilesAreRefusedAndKeptAndThePreviewGoesOn)
{
    Rig rig;
    // Two seconds are 96000 samples, while this test renders 5120 in all, so the good preview
    // cannot run out and be mistaken for one that was stopped.
    const auto good = makeSine ("good.wav", AudioFileKind::wav, 48000.0, 2.0, 440.0);
    rig.processor.togglePreview (good);
    rig.render (1024);

    auto folder = freshFolder ("bad");
    const auto text = folder.getChildFile ("page.wav");
    text.replaceWithText ("<html>Not Found</html>");
    const auto empty = folder.getChildFile ("empty.mp3");
    empty.create();
    const auto truncated = folder.getChildFile ("truncated.wav");
    {
        juce::MemoryBlock bytes;
        good.loadFileAsData (bytes);
        // 20 bytes keep the start of the RIFF header but end before any sample data.
        truncated.replaceWithData (bytes.getData(), 20);
    }
    const auto missing = folder.getChildFile ("missing.wav");

    for (const auto& bad : { text, empty, truncated, missing })
    {
        // Comparing with the state before the call covers both sorts of case: the three files that
        // exist must stay, and the missing one must not be created.
        const auto existed = bad.exists();
        EXPECT_FALSE (rig.processor.togglePreview (bad)) << bad.getFileName();
        EXPECT_EQ (bad.exists(), existed) << bad.getFileName() << ": the user's file stays as it was";
        EXPECT_EQ (rig.processor.getPreviewFile(), good);
        EXPECT_GT (peak (rig.render (1024), 0, 1024), 0.4f) << "the good preview keeps playing";
    }
}

TEST (PreviewPlayer, PlaysWavAiffAndMp3)
{
    const std::pair<const char*, AudioFileKind> kinds[] = {
        { "clip.wav", AudioFileKind::wav },
        { "clip.aiff", AudioFileKind::aiff },
        { "clip.mp3", AudioFileKind::mp3 },
    };

    for (const auto& [name, kind] : kinds)
    {
        Rig rig;
        const auto file = makeSine (name, kind, 44100.0, 1.0, 500.0);
        rig.processor.togglePreview (file);

        // The result of togglePreview is not looked at above, so a refused format shows up here,
        // before the host's input is measured in place of the clip.
        ASSERT_EQ (rig.processor.getPreviewFile(), file) << name;
        const auto out = rig.render (24000);
        EXPECT_GT (peak (out, 4000, 16000), 0.3f) << name;
        EXPECT_NEAR (estimateFrequency (out, 48000.0, 4000, 16000), 500.0, 5.0) << name;
    }
}

TEST (PreviewPlayer, APreviewRequestedBeforeTheHostPreparesPlaysAtItsOwnSpeedOnceItDoes)
{
    LarkhelmProcessor processor;
    const auto file = makeSine ("early.wav", AudioFileKind::wav, 44100.0, 1.0, 1000.0);

    // The host's rate is not known yet, so the conversion from 44100 Hz can only be settled by the
    // prepareToPlay that follows.
    processor.togglePreview (file);
    EXPECT_EQ (processor.getPreviewFile(), file);

    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    const auto out = renderBlocks (processor, 24000, 256);
    EXPECT_NEAR (estimateFrequency (out, 48000.0, 2000, 20000), 1000.0, 5.0);
}

TEST (PreviewPlayer, MonoLayoutCarriesThePreview)
{
    LarkhelmProcessor processor;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    // Sets rate and block size without touching the mono layout chosen above.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);

    processor.togglePreview (makeSine ("mono.wav", AudioFileKind::wav, 48000.0, 1.0, 300.0));

    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    // Looks at the last of the four blocks only, samples 1536 to 2047 of the preview. 512 samples
    // hold 3.2 periods of 300 Hz, so a crest is sure to fall inside, and the input was cleared, so
    // the level comes from the preview.
    EXPECT_GT (buffer.getMagnitude (0, 512), 0.4f);
}

TEST (PreviewPlayer, ProcessBlockAllocatesNothingWithAPreviewInstalled)
{
    if (! ScopedAllocationCounter::isSupported())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    Rig rig;
    rig.processor.togglePreview (makeSine ("alloc.wav", AudioFileKind::wav, 44100.0, 2.0, 440.0));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    rig.processor.processBlock (buffer, midi); // first block after installation

    std::size_t allocations = 0;
    {
        ScopedAllocationCounter counter;
        // Two seconds at 48 kHz fill 187.5 blocks of 512, so the end is crossed with about a dozen
        // blocks to spare.
        for (int i = 0; i < 200; ++i) // runs past the end of the file too
            rig.processor.processBlock (buffer, midi);
        // Copied out inside the scope and compared outside it, so that what gtest itself allocates
        // is not counted.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
}

TEST (PreviewPlayer, TogglingWhileTheAudioThreadRendersIsSafe)
{
    Rig rig;
    const auto a = makeSine ("a.wav", AudioFileKind::wav, 44100.0, 0.5, 440.0);
    const auto b = makeSine ("b.wav", AudioFileKind::wav, 48000.0, 0.5, 660.0);

    std::atomic<bool> running { true };
    // Only ever changed to false, so a single bad sample in any block sticks until the check at
    // the end.
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (running)
        {
            {
                // The wrappers call processBlock under the callback lock.
                const juce::ScopedLock sl (rig.processor.getCallbackLock());
                rig.processor.processBlock (buffer, midi);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 128; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            // Counted after the samples were checked, so the number stands for blocks that are
            // completely done.
            ++blocks;
        }
    });

    // The toggles overlap rendering: they start once the audio thread runs, and it renders
    // again after the last of them before it stops.
    while (blocks.load() == 0)
        std::this_thread::yield();

    // The order a, b, b repeats 50 times: a starts, b takes its place, and the second b stops it,
    // so starting, switching and stopping all meet the rendering.
    for (int i = 0; i < 150; ++i)
        rig.processor.togglePreview (i % 3 == 0 ? a : b);

    const auto afterToggles = blocks.load();

    while (blocks.load() <= afterToggles)
        std::this_thread::yield();

    running = false;
    // The thread uses the locals of this test by reference, so it must end before they go and
    // before the result is read.
    audio.join();

    EXPECT_TRUE (finite);
    EXPECT_TRUE (a.existsAsFile());
    EXPECT_TRUE (b.existsAsFile());
}

TEST (PreviewPlayer, PrepareToPlayRacingStartsAndStopsIsSafe)
{
    // No sample rate yet, so every started preview waits for prepareToPlay, which a host
    // may call from its own thread while the message thread starts and stops previews.
    LarkhelmProcessor processor;
    const auto file = makeSine ("waiting.wav", AudioFileKind::wav, 44100.0, 0.5, 1000.0);

    std::atomic<bool> running { true };
    std::atomic<int> prepares { 0 };

    std::thread host ([&] {
        while (running)
        {
            processor.prepareToPlay (48000.0, 256);
            ++prepares;
        }
    });

    ASSERT_TRUE (runUntil ([&] { return prepares.load() > 0; }, 10000));

    for (int i = 0; i < 200; ++i)
        processor.togglePreview (file); // starts on even turns, stops on odd ones

    // Read before the host thread is told to stop. The count was at least 1 before the toggles, so
    // a value above 1 means another prepareToPlay finished since.
    const auto preparesDuringToggles = prepares.load();
    running = false;
    host.join();

    EXPECT_GT (preparesDuringToggles, 1);
    EXPECT_EQ (processor.getPreviewFile(), juce::File()) << "an even number of toggles ends stopped";

    // The processor is still sound: a new preview plays at its own pitch once prepared.
    processor.togglePreview (file);
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // 19200 samples are 0.4 s of a file of 0.5 s, so the estimate never reaches the silence after
    // the end.
    const auto out = renderBlocks (processor, 19200, 256);
    EXPECT_NEAR (estimateFrequency (out, 48000.0, 2000, 16000), 1000.0, 5.0);
}
