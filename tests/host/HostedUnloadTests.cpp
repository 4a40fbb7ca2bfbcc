// A host deletes the plug-in's last instance while everything of it is busy and unloads the
// module at once: every thread the plug-in started must have ended by then, or it would go
// on running code that is no longer there. The host here loads and unloads the module again
// and again, each time with a take recording, a preview playing, a render's request held at
// the local service and the artists' assets on their way, and looks at the process's threads
// after each unload.

#include <gtest/gtest.h>

#include "FakeMouse.h"
#include "HostFiles.h"
#include "PluginHome.h"
#include "PluginHost.h"
#include "service/track/TrackState.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "support/TestAudio.h"
#include "support/TestBuffers.h"

#include <atomic>
#include <map>
#include <thread>

using namespace larkhelm::host;
using namespace larkhelm::test;

namespace
{
// The Record button in the audio region's top right corner, and the result row's Play
// button: 30 px square, centred three quarters across the 500 px window, 40 px above its
// bottom edge (540 px).
const juce::Point<int> recordButtonCentre { 460, 180 };
const juce::Point<int> resultPlayButtonCentre { 375, 515 };

/** The process's threads as the kernel lists them, by id, with their names. */
std::map<juce::String, juce::String> processThreads()
{
    std::map<juce::String, juce::String> threads;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        threads[entry.getFile().getFileName()] = entry.getFile().getChildFile ("comm").loadFileAsString().trim();

    return threads;
}

/** The threads that are there now and were not in the baseline, as "id name" lines. */
juce::StringArray threadsSince (const std::map<juce::String, juce::String>& baseline)
{
    juce::StringArray added;

    for (const auto& [id, name] : processThreads())
        if (baseline.count (id) == 0)
            added.add (id + " " + name);

    return added;
}

/** GLib's own workers, started once per process by the first D-Bus call (the keyring) and
    kept by GLib for the life of the process. GLib's libraries are never unloaded (they are
    marked so), so these run no code of the module.
*/
bool isGlibWorker (const juce::String& line)
{
    const auto name = line.fromFirstOccurrenceOf (" ", false, false);
    return name == "gdbus" || name == "gmain" || name == "pool" || name == "pool-spawner" || name.startsWith ("pool-");
}

/** The host's transport, playing from the start. */
struct Transport final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (time.load());
        return info;
    }

    std::atomic<juce::int64> time { 0 };
};

/** Feeds noise through the plug-in from a thread of its own, as a host's audio callback
    does, and counts the blocks that came out changed: a preview replaces the input.
*/
struct AudioCallback
{
    AudioCallback (juce::AudioPluginInstance& p, Transport& t) : plugin (p), transport (t)
    {
        thread = std::thread ([this] {
            juce::MidiBuffer midi;
            int seed = 0;

            while (running.load())
            {
                const auto input = noise (2, blockSize, ++seed);
                auto buffer = input;
                {
                    const juce::ScopedLock sl (plugin.getCallbackLock());
                    plugin.processBlock (buffer, midi);
                }
                transport.time += blockSize;

                if (! identical (buffer, input))
                    ++changed;

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~AudioCallback() { stop(); }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    static constexpr int blockSize = 512;
    juce::AudioPluginInstance& plugin;
    Transport& transport;
    std::atomic<bool> running { true };
    std::atomic<int> changed { 0 };
    std::thread thread;
};

/** The state a host keeps for a project whose track has a finished render, with its result
    to play, and, when asked for, a render still rendering at the service, which a restored
    instance follows.
*/
juce::MemoryBlock projectState (const juce::File& take, const juce::File& result, bool withRunningRender)
{
    larkhelm::TrackContents track;
    track.chosenFile = larkhelm::ChosenFile::of (take);
    track.artistId = "tenor";
    track.artistName = "Tenor";
    track.takes.push_back (take);

    larkhelm::RenderRecord done;
    done.key = "done";
    done.input = take;
    done.artistId = "tenor";
    done.artistName = "Tenor";
    done.started = juce::Time::getCurrentTime();
    done.jobId = 1;
    done.inferHash = "done-hash";
    done.state = larkhelm::RenderState::done;
    done.result = result;

    auto rendering = done;
    rendering.key = "rendering";
    rendering.jobId = 2;
    rendering.inferHash = "rendering-hash";
    rendering.state = larkhelm::RenderState::rendering;
    rendering.result = juce::File();

    track.renders = { done };
    if (withRunningRender)
        track.renders.push_back (rendering);

    // JUCE's VST3 host keeps each part's state as base64 in XML.
    const auto block = larkhelm::writeTrackState (track);
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

/** Clicks at the window's point until the click shows its effect. A click is repeated only
    when nothing came of it for long enough that it was surely lost (the window not yet
    mapped): one that arrived late would undo the first.
*/
bool clickUntil (FakeMouse& mouse, juce::Component& editor, juce::Point<int> point, const std::function<bool()>& effect)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto at = editor.getScreenPosition() + point;
        mouse.clickAt (at.x, at.y);

        if (runUntil (effect, 5000))
            return true;
    }

    return false;
}

/** The artists' preview clips in the plug-in's asset cache go, so that each instance's
    downloader fetches them again.
*/
bool forgetCachedClips()
{
    // The sandbox's cache home, which the host's main sets; never a folder of the user's.
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});

    if (! juce::File::isAbsolutePath (cacheHome))
        return false;

    return juce::File (cacheHome).getChildFile ("larkhelm").getChildFile ("clips").deleteRecursively();
}

juce::Array<juce::File> takesRecorded()
{
    return resultFolder().getChildFile ("Takes").findChildFiles (juce::File::findFiles, false, "*.wav");
}
} // namespace

TEST (HostedUnload, NoThreadOfThePlugInOutlivesItsModuleThoughEverythingRunsAtTheEnd)
{
    FakeMouse mouse;
    ASSERT_TRUE (mouse.isOpen()) << "needs an X display with the XTEST extension";

    ScopedDevService service;
    ASSERT_TRUE (service.isRunning());
    ASSERT_TRUE (storeToken (service.token()));
    resultFolder().deleteRecursively();

    const auto take = freshFolder ("unload").getChildFile ("Take 1.wav");
    ASSERT_TRUE (writeSilentWav (take, 48000.0, 48000, 2));
    const auto result = resultFolder().getChildFile ("Take 1 (Tenor).wav");
    ASSERT_TRUE (result.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeSilentWav (result, 48000.0, 30 * 48000, 2));
    const auto withResult = projectState (take, result, false);
    const auto withRunningRender = projectState (take, result, true);

    // The downloader's clip requests and the restored render's status request are held at
    // the service: their transfers are running when the instance goes.
    service.setFault ("clip", "hold");
    service.setFault ("poll", "hold");

    // The host's own timer thread, which JUCE starts with a host's first timer, runs from
    // before the baseline on.
    struct IdleTimer final : juce::Timer
    {
        void timerCallback() override {}
    } hostTimer;
    hostTimer.startTimer (60000);
    pumpMessages (50);

    const auto baseline = processThreads();
    constexpr int cycles = 10;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        ASSERT_TRUE (forgetCachedClips());
        const auto clipsBefore = service.requestsTo ("clip").size();
        const auto pollsBefore = service.requestsTo ("poll").size();
        const auto takesBefore = takesRecorded();

        Transport transport;
        auto plugin = createPlugin (48000.0, AudioCallback::blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&transport);
        plugin->setStateInformation (withResult.getData(), (int) withResult.getSize());

        auto audio = std::make_unique<AudioCallback> (*plugin, transport);
        auto editor = openEditorOnScreen (*plugin);
        ASSERT_NE (editor, nullptr);

        // The window shows its controls once the stored token is read and the catalogue
        // has come; the downloader then asks for the first clip.
        ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("clip").size() > clipsBefore; }, 20000)) << "the assets are fetched";
        pumpMessages (100);

        juce::File recording;
        ASSERT_TRUE (clickUntil (mouse, *editor, recordButtonCentre, [&] {
            for (const auto& f : takesRecorded())
                if (! takesBefore.contains (f))
                    recording = f;
            return recording != juce::File();
        })) << "the Record button opens a take";
        ASSERT_TRUE (runUntil ([&] { return recording.getSize() > 48000; }, 10000)) << "the take records";

        ASSERT_TRUE (clickUntil (mouse, *editor, resultPlayButtonCentre, [&] { return audio->changed.load() > 0; }))
            << "the result plays";

        // The project is handed back with a render that is still rendering: the instance
        // asks the service for its job.
        plugin->setStateInformation (withRunningRender.getData(), (int) withRunningRender.getSize());
        ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("poll").size() > pollsBefore; }, 20000)) << "the render follows its job";

        // The host closes the window and deletes the instance, which unloads the module.
        editor.reset();
        audio->stop();
        plugin->setPlayHead (nullptr);
        plugin.reset();

        auto left = threadsSince (baseline);
        left.strings.removeIf (isGlibWorker);
        EXPECT_TRUE (left.isEmpty()) << "threads left after the unload:\n"
                                     << left.joinIntoString ("\n");
    }

    // The host goes on, and the take of each cycle was finished as the instance went.
    pumpMessages (200);
    EXPECT_EQ (takesRecorded().size(), cycles);
    for (const auto& recorded : takesRecorded())
        EXPECT_GT (recorded.getSize(), 48000) << recorded.getFullPathName();
}
