#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "processor/ResultPlayer.h"
#include "support/AllocationCounter.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <cmath>
#include <thread>

using namespace larkhelm::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr float hostInput = 0.25f;

/** A result whose samples tell where in the file they are: an offset (far from the other
    result's, so a cut between them would jump) with a sine on it.
*/
struct ResultSignal
{
    float offset;
    double frequency;

    float at (juce::int64 n) const
    {
        return offset + 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) n / rate);
    }
};

constexpr ResultSignal signalA { 0.4f, 220.0 };
constexpr ResultSignal signalB { -0.4f, 330.0 };

juce::File writeResult (const juce::String& name, const ResultSignal& signal, double seconds)
{
    auto file = freshFolder ("results").getChildFile (name);
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, signal.at (i));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    EXPECT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    stream.release();
    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    return file;
}

/** A prepared processor whose track holds finished renders, played block by block. */
struct Rig
{
    /** Blocks come much faster than in real time here; rendered as offline, they wait for
        the read-ahead instead of playing silence where it has not caught up.
    */
    explicit Rig (bool offline = true)
    {
        processor.setNonRealtime (offline);
        processor.setPlayConfigDetails (2, 2, rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
    }

    juce::String addResult (const juce::File& file, larkhelm::RenderState state = larkhelm::RenderState::done)
    {
        larkhelm::RenderRecord render;
        render.artistName = file.getFileNameWithoutExtension();
        render.state = state;
        render.result = file;
        return processor.getDocument().addRender (render);
    }

    /** Renders n samples, host input at hostInput, appending channel 0 to `out`. */
    void render (int numSamples, std::vector<float>& out)
    {
        for (int done = 0; done < numSamples; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, numSamples - done);
            buffer.setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), hostInput, n);

            processor.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }
    }

    LarkhelmProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

/** The largest step from one output sample to the next within [from, to). */
float largestStep (const std::vector<float>& out, size_t from, size_t to)
{
    auto largest = 0.0f;

    for (auto i = from + 1; i < to; ++i)
        largest = std::max (largest, std::abs (out[i] - out[i - 1]));

    return largest;
}

/** The first index in [from, to) where the output is not the signal at index + shift. */
std::optional<size_t> firstMismatch (const std::vector<float>& out, size_t from, size_t to, const ResultSignal& signal,
                                     juce::int64 shift)
{
    for (auto i = from; i < to; ++i)
        if (std::abs (out[i] - signal.at ((juce::int64) i + shift)) > 1.0e-4f)
            return i;

    return std::nullopt;
}

// The crossfade a switch must take, about 10 ms: no shorter (a click), no longer (the
// new result must be alone within the block).
constexpr int expectedFade = 441;

// The steepest a signal's own samples move, plus what a 10 ms equal-power fade's gains add.
float allowedStep()
{
    const auto sineStep = [] (const ResultSignal& s) { return 0.1f * (float) (juce::MathConstants<double>::twoPi * s.frequency / rate); };
    const auto gainStep = juce::MathConstants<float>::halfPi / (float) expectedFade * (0.5f + 0.5f);
    return sineStep (signalA) + sineStep (signalB) + gainStep + 1.0e-3f;
}
} // namespace

TEST (ResultSwitch, PlayOnAnotherResultContinuesItAtTheSamePositionWithACrossfade)
{
    Rig rig;
    const auto a = rig.addResult (writeResult ("A.wav", signalA, 3.0));
    const auto b = rig.addResult (writeResult ("B.wav", signalB, 4.0));

    std::vector<float> out;
    out.reserve ((size_t) (4.0 * rate)); // the block counted below appends without allocating
    ASSERT_TRUE (rig.processor.playResult (a));
    EXPECT_EQ (rig.processor.getPlayingRenderKey(), a);
    const auto switchAt = (size_t) (2.5 * rate);
    rig.render ((int) switchAt, out);
    EXPECT_EQ (firstMismatch (out, 0, switchAt, signalA, 0), std::nullopt) << "A plays from its start";

    ASSERT_TRUE (rig.processor.playResult (b));
    EXPECT_EQ (rig.processor.getPlayingRenderKey(), b);

    // The block that takes the switch over allocates nothing.
    {
        rig.buffer.setSize (2, blockSize, false, false, true); // back from the shorter last block, outside the count
        std::optional<ScopedAllocationCounter> counter;
        if (ScopedAllocationCounter::isSupported())
            counter.emplace();
        rig.render (blockSize, out);
        if (counter.has_value())
        {
            EXPECT_EQ (counter->count(), 0u);
        }
    }

    rig.render ((int) (1.2 * rate), out); // past A's end: B plays to its own
    const auto fade = (size_t) expectedFade;
    ASSERT_LT (fade, (size_t) blockSize) << "the new result is heard whole within the first block";

    EXPECT_EQ (firstMismatch (out, switchAt + fade, out.size(), signalB, 0), std::nullopt)
        << "after the crossfade the output is B's file from 2.5 s on";
    EXPECT_LT (largestStep (out, switchAt - 16, switchAt + fade + 16), allowedStep())
        << "no jump larger than the crossfade allows";
    EXPECT_GT (std::abs (out[switchAt + fade / 2] - signalA.at ((juce::int64) (switchAt + fade / 2))), 0.1f)
        << "B is already audible half-way through the crossfade";
    EXPECT_NEAR (*rig.processor.getResultPosition(), (double) out.size() / rate, 1.0e-6);
}

TEST (ResultSwitch, EachResultPlaysToItsOwnEndAndStopStops)
{
    Rig rig;
    const auto shortResult = rig.addResult (writeResult ("short.wav", signalA, 3.0));
    const auto longResult = rig.addResult (writeResult ("long.wav", signalB, 4.0));

    // From the longer one at 2.5 s into the shorter: it plays its last half second, then the
    // host's input passes again.
    std::vector<float> out;
    ASSERT_TRUE (rig.processor.playResult (longResult));
    rig.render ((int) (2.5 * rate), out);
    ASSERT_TRUE (rig.processor.playResult (shortResult));
    rig.render ((int) (1.0 * rate), out);

    const auto fade = (size_t) ResultPlayer::crossfadeSamples (rate);
    const auto end = (size_t) (3.0 * rate);
    EXPECT_EQ (firstMismatch (out, (size_t) (2.5 * rate) + fade, end, signalA, 0), std::nullopt);
    EXPECT_FLOAT_EQ (out[end + (size_t) blockSize * 2], hostInput) << "after its end the host's audio passes";
    EXPECT_FLOAT_EQ (out.back(), hostInput);
    EXPECT_TRUE (rig.processor.getPlayingRenderKey().isEmpty());

    // Into a result that ended before the position: it does not play, and the player ends.
    out.clear();
    ASSERT_TRUE (rig.processor.playResult (longResult));
    rig.render ((int) (3.5 * rate), out);
    ASSERT_TRUE (rig.processor.playResult (shortResult));
    rig.render (blockSize * 4, out);
    EXPECT_TRUE (rig.processor.getPlayingRenderKey().isEmpty());
    EXPECT_FLOAT_EQ (out.back(), hostInput);

    // Stop stops at once; the next Play starts from the beginning.
    out.clear();
    ASSERT_TRUE (rig.processor.playResult (longResult));
    rig.render (blockSize * 8, out);
    rig.processor.stopResultPlayback();
    EXPECT_TRUE (rig.processor.getPlayingRenderKey().isEmpty());
    EXPECT_FALSE (rig.processor.getResultPosition().has_value());
    rig.render (blockSize, out);
    EXPECT_FLOAT_EQ (out.back(), hostInput);

    out.clear();
    ASSERT_TRUE (rig.processor.playResult (shortResult));
    rig.render (blockSize * 2, out);
    EXPECT_EQ (firstMismatch (out, 0, out.size(), signalA, 0), std::nullopt) << "a Play after Stop starts at 0";
}

TEST (ResultSwitch, AHostThatPreparesAgainAtAnotherRateKeepsThePlayPosition)
{
    Rig rig;
    const auto a = rig.addResult (writeResult ("A.wav", signalA, 3.0));
    std::vector<float> out;
    ASSERT_TRUE (rig.processor.playResult (a));
    rig.render ((int) rate, out);

    rig.processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
    rig.processor.prepareToPlay (48000.0, blockSize);
    rig.render (24000, out);

    EXPECT_EQ (rig.processor.getPlayingRenderKey(), a);
    EXPECT_NEAR (*rig.processor.getResultPosition(), 1.5, 1.0e-3) << "a second at 44.1 kHz, half a second at 48 kHz";

    // The file goes on from where it was: at 48 kHz, sample 12000 after the change is
    // 0.25 s later in the file.
    const auto expected = signalA.at ((juce::int64) (1.25 * rate));
    EXPECT_NEAR (out[(size_t) rate + 12000], expected, 0.01f);
}

TEST (ResultSwitch, ResultsThatCannotPlayAreRefusedAndThePlayingOneGoesOn)
{
    Rig rig;
    const auto good = rig.addResult (writeResult ("good.wav", signalA, 2.0));

    auto folder = freshFolder ("bad-results");
    const auto page = folder.getChildFile ("page.wav");
    page.replaceWithText ("<html>Not Found</html>");
    const auto failedFile = writeResult ("failed.wav", signalB, 1.0);

    const std::pair<const char*, juce::String> refused[] = {
        { "no such render", "no-such-key" },
        { "a file that is no audio", rig.addResult (page) },
        { "a missing file", rig.addResult (folder.getChildFile ("gone.wav")) },
        { "a render that failed", rig.addResult (failedFile, larkhelm::RenderState::failed) },
    };

    std::vector<float> out;
    ASSERT_TRUE (rig.processor.playResult (good));
    rig.render (blockSize, out);

    for (const auto& [what, key] : refused)
    {
        EXPECT_FALSE (rig.processor.playResult (key)) << what;
        EXPECT_EQ (rig.processor.getPlayingRenderKey(), good) << what;
        rig.render (blockSize, out);
    }

    EXPECT_EQ (firstMismatch (out, 0, out.size(), signalA, 0), std::nullopt) << "the good result played on undisturbed";
    EXPECT_TRUE (page.existsAsFile()) << "the user's file stays as it was";
}

TEST (ResultSwitch, APreviewAndAResultNeverPlayTogether)
{
    Rig rig;
    const auto result = rig.addResult (writeResult ("result.wav", signalA, 2.0));
    const auto clip = freshFolder ("clips").getChildFile ("clip.wav");
    ASSERT_TRUE (writeSine (clip, AudioFileKind::wav, rate, 1.0, 1000.0));

    std::vector<float> out;
    ASSERT_TRUE (rig.processor.togglePreview (clip));
    ASSERT_TRUE (rig.processor.playResult (result));
    EXPECT_EQ (rig.processor.getPreviewFile(), juce::File()) << "the result replaces the preview";
    rig.render (blockSize * 2, out);
    EXPECT_EQ (firstMismatch (out, 0, out.size(), signalA, 0), std::nullopt);

    ASSERT_TRUE (rig.processor.togglePreview (clip));
    EXPECT_TRUE (rig.processor.getPlayingRenderKey().isEmpty()) << "the preview replaces the result";
    out.clear();
    rig.render (blockSize * 4, out);
    EXPECT_GT (std::abs (out[1000] - signalA.at (1000 + blockSize * 2)), 0.05f);
    float* channel = out.data();
    EXPECT_NEAR (estimateFrequency (juce::AudioBuffer<float> (&channel, 1, (int) out.size()), rate, 0, (int) out.size()), 1000.0, 30.0)
        << "the preview is what plays";
}

TEST (ResultSwitch, SwitchingWhileTheAudioThreadRendersIsSafe)
{
    // Long enough that neither plays to its end while the test runs, however slowly.
    Rig rig (false);
    const auto a = rig.addResult (writeResult ("a.wav", signalA, 15.0));
    const auto b = rig.addResult (writeResult ("b.wav", signalB, 15.0));

    std::atomic<bool> running { true };
    std::atomic<bool> bounded { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear();
        juce::MidiBuffer midi;
        while (running)
        {
            {
                const juce::ScopedLock sl (rig.processor.getCallbackLock());
                rig.processor.processBlock (buffer, midi);
            }
            // A result's peak is 0.5. Switches the audio thread takes faster than they
            // fade can crossfade a result into itself (A, B, A within one block), and an
            // equal-power fade of one signal into itself peaks at sqrt (2) times its level.
            for (int i = 0; i < 128; ++i)
                if (! (std::abs (buffer.getSample (0, i)) <= 0.5f * juce::MathConstants<float>::sqrt2 + 1.0e-3f))
                    bounded = false;
            ++blocks;

            // About ten times faster than real time, as a host's callback is paced.
            std::this_thread::sleep_for (std::chrono::microseconds (250));
        }
    });

    while (blocks.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 60; ++i)
    {
        if (i % 7 == 6)
            rig.processor.stopResultPlayback();
        else
            EXPECT_TRUE (rig.processor.playResult (i % 2 == 0 ? a : b)) << i;

        (void) rig.processor.getResultPosition();
    }

    EXPECT_EQ (rig.processor.getPlayingRenderKey(), b);
    const auto afterSwitches = blocks.load();

    while (blocks.load() <= afterSwitches + 4)
        std::this_thread::yield();

    running = false;
    audio.join();

    EXPECT_TRUE (bounded) << "every sample is a result's or a mix of two, never garbage";
    EXPECT_EQ (rig.processor.getPlayingRenderKey(), b);
}
