#include <gtest/gtest.h>

#include "FakeMouse.h"
#include "PluginHome.h"
#include "PluginHost.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/TestBuffers.h"
#include "service/track/TrackState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace larkhelm::host;
using namespace larkhelm::test;

namespace
{
// Where the plug-in window's controls sit, in its own coordinates: the artist chooser
// (20, 110, 460 x 45), and the play button of the chooser's first row. The popup opens
// right below the chooser, as wide as it, so its first row (60 px high) starts just
// below y 155, and a row's button is 30 px square, 15 px in from the top and 45 px in
// from the row's right end.
const juce::Point<int> chooserCentre { 250, 132 };
const juce::Point<int> firstRowPlayButton { 418, 187 };

// Feeds noise through the plug-in from its own thread, as a host's audio callback does,
// and counts the blocks that came out changed (a preview plays) or unchanged.
struct AudioThread
{
    AudioThread (juce::AudioPluginInstance& p, int blockSize) : plugin (p), block (blockSize)
    {
        thread = std::thread ([this] {
            juce::MidiBuffer midi;
            int seed = 0;
            while (running)
            {
                const auto input = noise (2, block, ++seed);
                auto buffer = input;
                {
                    const juce::ScopedLock sl (plugin.getCallbackLock());
                    plugin.processBlock (buffer, midi);
                }
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        finite = finite && std::isfinite (buffer.getSample (c, i));
                ++(identical (buffer, input) ? unchanged : changed);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    void resetCounts()
    {
        changed = 0;
        unchanged = 0;
    }

    /** Starts counting afresh and waits until this many blocks came through. */
    bool countBlocks (int blocks)
    {
        resetCounts();
        return runUntil ([&] { return changed.load() + unchanged.load() >= blocks; }, 10000);
    }

    juce::AudioPluginInstance& plugin;
    const int block;
    std::atomic<bool> running { true }, finite { true };
    std::atomic<int> changed { 0 }, unchanged { 0 };
    std::thread thread;
};
} // namespace

TEST (HostedPlugin, PreviewsStartedFromItsWindowPlayWhileAudioRuns)
{
    FakeMouse mouse;
    ASSERT_TRUE (mouse.isOpen()) << "needs an X display with the XTEST extension";

    ScopedDevService service;
    ASSERT_TRUE (service.isRunning());
    ASSERT_TRUE (storeToken (service.token()));

    auto plugin = createPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    auto editor = openEditorOnScreen (*plugin);
    ASSERT_NE (editor, nullptr);

    // The stored token brings the catalogue, and the plug-in caches every clip.
    ASSERT_TRUE (runUntil ([] { return cachedClips() == 5; }, 30000)) << cachedClips() << " clips cached";
    pumpMessages (300);

    // The plug-in's windows live in its own copy of JUCE, out of this host's sight, and
    // the X server maps them in its own time: a click gives them a moment before the
    // next one. What a click did is then waited for by its effect on the audio.
    const auto origin = editor->getScreenPosition();
    auto clickAt = [&] (juce::Point<int> point) {
        mouse.clickAt (origin.x + point.x, origin.y + point.y);
        pumpMessages (400);
    };

    struct Setting
    {
        double rate;
        int block;
    };

    bool popupOpen = false;

    for (const auto setting : { Setting { 48000.0, 512 }, Setting { 44100.0, 64 }, Setting { 96000.0, 1024 } })
    {
        SCOPED_TRACE (setting.rate);
        plugin->releaseResources();
        plugin->setRateAndBufferSizeDetails (setting.rate, setting.block);
        plugin->prepareToPlay (setting.rate, setting.block);

        AudioThread audio (*plugin, setting.block);
        ASSERT_TRUE (audio.countBlocks (50));
        EXPECT_EQ (audio.changed.load(), 0) << "nothing plays before a preview is started";

        if (! popupOpen)
        {
            clickAt (chooserCentre);
            popupOpen = true;
        }

        // Start: the clip replaces the host's audio.
        audio.resetCounts();
        clickAt (firstRowPlayButton);
        ASSERT_TRUE (runUntil ([&] { return audio.changed.load() > 0; }, 10000)) << "the preview plays";
        ASSERT_TRUE (audio.countBlocks (50));
        EXPECT_EQ (audio.unchanged.load(), 0) << "the host's audio is replaced while it plays";

        // Stop: the host's audio passes through exactly again.
        audio.resetCounts();
        clickAt (firstRowPlayButton);
        ASSERT_TRUE (runUntil ([&] { return audio.unchanged.load() > 0; }, 10000)) << "stopped";
        ASSERT_TRUE (audio.countBlocks (50));
        EXPECT_EQ (audio.changed.load(), 0) << "stopped";

        EXPECT_TRUE (audio.finite.load());
    }

    editor.reset();
    flushMessages();
}

namespace
{
/** A result that holds one level throughout, so that the output tells which one plays. */
juce::File writeLevel (const juce::File& file, float level)
{
    juce::AudioBuffer<float> audio (2, 44100 * 30);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), level, audio.getNumSamples());

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    EXPECT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
    stream.release();
    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    return file;
}

/** The state a host keeps, holding the plug-in's own block given: JUCE's VST3 host keeps
    each component's state as base64 in XML.
*/
juce::MemoryBlock hostStateHolding (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block)
{
    juce::MemoryBlock current;
    plugin.getStateInformation (current);
    auto xml = juce::AudioProcessor::getXmlFromBinary (current.getData(), (int) current.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
        return {};

    component->deleteAllTextElements();
    component->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    return state;
}

// Feeds a constant through the plug-in from its own thread and keeps the last sample out.
struct LevelThread
{
    LevelThread (juce::AudioPluginInstance& p, int blockSize) : plugin (p), block (blockSize)
    {
        thread = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            while (running)
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), hostLevel, block);
                {
                    const juce::ScopedLock sl (plugin.getCallbackLock());
                    plugin.processBlock (buffer, midi);
                }
                last = buffer.getSample (0, block - 1);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
    }

    ~LevelThread()
    {
        running = false;
        thread.join();
    }

    bool reaches (float level) const
    {
        return runUntil ([&] { return std::abs (last.load() - level) < 1.0e-3f; }, 10000);
    }

    static constexpr float hostLevel = 0.1f;
    juce::AudioPluginInstance& plugin;
    const int block;
    std::atomic<bool> running { true };
    std::atomic<float> last { 0.0f };
    std::thread thread;
};
} // namespace

TEST (HostedPlugin, PlayInTheRendersListSwitchesBetweenResultsWhileAudioRuns)
{
    FakeMouse mouse;
    ASSERT_TRUE (mouse.isOpen()) << "needs an X display with the XTEST extension";

    auto plugin = createPlugin (44100.0, 512);
    ASSERT_NE (plugin, nullptr);

    // A project whose track holds two finished renders, the older above +0.5, the newer -0.5.
    const auto folder = freshFolder ("hosted-results");
    larkhelm::TrackContents track;

    for (const auto& [name, level] : { std::pair { "Take (Tenor).wav", 0.5f }, std::pair { "Take (Alto).wav", -0.5f } })
    {
        larkhelm::RenderRecord render;
        render.key = juce::Uuid().toDashedString();
        render.input = writeLevel (folder.getChildFile ("Take.wav"), 0.25f);
        render.artistName = juce::String (name).fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        render.artistId = render.artistName.toLowerCase();
        render.state = larkhelm::RenderState::done;
        render.result = writeLevel (folder.getChildFile (name), level);
        track.renders.push_back (render);
    }

    const auto block = larkhelm::writeTrackState (track);
    ASSERT_EQ (larkhelm::readTrackState (block.getData(), block.getSize()).outcome, larkhelm::TrackStateRead::Outcome::read);
    const auto state = hostStateHolding (*plugin, block);
    ASSERT_GT (state.getSize(), 0u);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    auto editor = openEditorOnScreen (*plugin);
    ASSERT_NE (editor, nullptr);
    pumpMessages (300);

    const auto origin = editor->getScreenPosition();
    auto clickAt = [&] (juce::Point<int> point) {
        mouse.clickAt (origin.x + point.x, origin.y + point.y);
        pumpMessages (400);
    };

    // "Renders (2)" in the result row; in the list, the rows' Play buttons (newest first:
    // the list starts 44 px down, rows are 64 px high, Play sits 214 px in).
    const juce::Point<int> rendersButton { 65, 515 };
    const juce::Point<int> newestPlay { 228, 76 }, olderPlay { 228, 140 };

    LevelThread audio (*plugin, 512);
    EXPECT_TRUE (audio.reaches (LevelThread::hostLevel)) << "nothing plays yet";

    clickAt (rendersButton);
    clickAt (olderPlay);
    EXPECT_TRUE (audio.reaches (0.5f)) << "the older result plays";

    clickAt (newestPlay);
    EXPECT_TRUE (audio.reaches (-0.5f)) << "Play on the other row switches to its result";

    clickAt (newestPlay);
    EXPECT_TRUE (audio.reaches (LevelThread::hostLevel)) << "a second press stops it";

    editor.reset();
    flushMessages();
}
