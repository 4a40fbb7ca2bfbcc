// The track belongs to the host's project: an instance's state, as the host saves it, brings
// back its file, artist, pitch and renders in a new instance, and a render that was still
// rendering goes on there by its job id. Driven as a user would, with the real mouse in the
// plug-in's own window, against the local service.

#include <gtest/gtest.h>

#include "FakeMouse.h"
#include "HostFiles.h"
#include "PluginHome.h"
#include "PluginHost.h"
#include "ScreenGrab.h"
#include "service/track/TrackState.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "support/TestAudio.h"

using namespace larkhelm::host;
using namespace larkhelm::host::windowPoint;
using larkhelm::RenderState;
using larkhelm::test::freshFolder;
using larkhelm::test::pumpMessages;
using larkhelm::test::runUntil;
using larkhelm::test::ScopedDevService;
using larkhelm::test::writeSilentWav;

namespace
{
/** The plug-in's window on the screen, as the user sees it. */
juce::Image grabWindow (juce::Component& editor)
{
    return grabScreen (editor.getScreenBounds());
}

/** The areas of the window that show the track: the artist chooser, the audio file
    region, the pitch with its value, and the result row.
*/
const juce::Rectangle<int> chooserArea { 20, 110, 460, 45 };
const juce::Rectangle<int> chooserPictureArea { 20, 110, 76, 45 };
const juce::Rectangle<int> chooserNameArea { 97, 110, 383, 45 };
const juce::Rectangle<int> fileArea { 20, 159, 460, 135 };
const juce::Rectangle<int> pitchArea { 18, 394, 464, 44 };
const juce::Rectangle<int> resultRowArea { 20, 495, 460, 40 };

/** The plug-in's own block inside the state the host keeps: JUCE's VST3 host wraps each
    component's state in XML, and JUCE's plug-in wrapper follows the block with data of its
    own, so the block is cut at the length its header gives.
*/
juce::MemoryBlock pluginBlock (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock bytes;

    if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()) || bytes.getSize() < 12)
        return {};

    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 8);
    return juce::MemoryBlock (bytes.getData(), juce::jmin (bytes.getSize(), (size_t) length + 12));
}

larkhelm::TrackContents decode (const juce::MemoryBlock& hostState)
{
    const auto state = pluginBlock (hostState);
    const auto read = larkhelm::readTrackState (state.getData(), state.getSize());
    EXPECT_EQ (read.outcome, larkhelm::TrackStateRead::Outcome::read) << read.reason;
    return read.contents;
}

bool holdsBytes (const juce::MemoryBlock& block, const juce::String& text)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    const std::string haystack (bytes, bytes + block.getSize());
    return haystack.find (text.toStdString()) != std::string::npos;
}

/** One instance with its window open, driven with the mouse. */
class WindowedInstance
{
public:
    WindowedInstance()
    {
        plugin = createPlugin (48000.0, 512);

        if (plugin != nullptr)
            editor = openEditorOnScreen (*plugin);
    }

    bool isOpen() const { return editor != nullptr; }

    void clickAt (FakeMouse& mouse, juce::Point<int> point)
    {
        const auto origin = editor->getScreenPosition();
        mouse.clickAt (origin.x + point.x, origin.y + point.y);
        pumpMessages (400);
    }

    /** Chooses the first artist, the take (through the file dialog), pitch +3, and presses Process Audio. */
    void startRender (FakeMouse& mouse, const juce::File& take)
    {
        const ScopedChooserAnswer chooser (take);
        clickAt (mouse, chooserCentre);
        clickAt (mouse, firstRowName);
        clickAt (mouse, fileRegionCentre);
        pumpMessages (600); // the chooser's program answers; the region reads the file
        clickAt (mouse, pitchPlusThree);
        clickAt (mouse, processButtonCentre);
    }

    juce::MemoryBlock state()
    {
        juce::MemoryBlock block;
        plugin->getStateInformation (block);
        return block;
    }

    void close()
    {
        editor.reset();
        plugin.reset();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    larkhelm::test::HostedEditor<> editor;
};

juce::File writeTake (const juce::String& name, double seconds)
{
    const auto take = freshFolder ("takes").getChildFile (name);
    EXPECT_TRUE (writeSilentWav (take, 44100.0, (juce::int64) (seconds * 44100.0), 2));
    return take;
}
} // namespace

TEST (HostedState, AnInstanceComesBackFromTheProjectWithItsTakeArtistPitchAndResult)
{
    FakeMouse mouse;
    ASSERT_TRUE (mouse.isOpen()) << "needs an X display with the XTEST extension";

    ScopedDevService::Options options;
    options.jobSeconds = 0.3;
    ScopedDevService service (options);
    ASSERT_TRUE (service.isRunning());
    ASSERT_TRUE (storeToken (service.token()));
    resultFolder().deleteRecursively();
    const auto take = writeTake ("Take 1.wav", 2.0);

    // A fresh instance's first paint, to tell the restored one's from.
    juce::Image freshFirstPaint;
    {
        WindowedInstance fresh;
        ASSERT_TRUE (fresh.isOpen());
        pumpMessages (300);
        freshFirstPaint = grabWindow (*fresh.editor);
        ASSERT_TRUE (runUntil ([] { return cachedClips() == 5; }, 30000)) << cachedClips() << " clips cached";
        fresh.close();
    }

    WindowedInstance first;
    ASSERT_TRUE (first.isOpen());
    ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("catalogue").size() >= 2; }, 20000));
    pumpMessages (300);
    first.startRender (mouse, take);

    const auto result = resultFolder().getChildFile ("Take 1 (Tenor).wav");
    ASSERT_TRUE (runUntil ([&] { return result.existsAsFile(); }, 30000)) << "the render ends in its result";
    pumpMessages (600); // the waveforms are drawn
    const auto savedWindow = grabWindow (*first.editor);

    const auto state = first.state();
    EXPECT_FALSE (holdsBytes (state, service.token())) << "the project never holds the token";
    EXPECT_FALSE (holdsBytes (pluginBlock (state), service.token())) << "the project never holds the token";

    const auto saved = decode (state);
    EXPECT_EQ (saved.chosenFile.file, take);
    EXPECT_EQ (saved.artistName, "Tenor");
    EXPECT_EQ (saved.pitch, 3);
    ASSERT_EQ (saved.renders.size(), 1u);
    EXPECT_EQ (saved.renders[0].state, RenderState::done);
    EXPECT_EQ (saved.renders[0].result, result);
    EXPECT_EQ (saved.renders[0].pitch, 3);
    first.close();

    // The host opens the project again: a new instance, given the state before its window opens.
    WindowedInstance restored;
    ASSERT_NE (restored.plugin, nullptr);
    restored.editor.reset();
    restored.plugin->setStateInformation (state.getData(), (int) state.getSize());
    restored.editor = openEditorOnScreen (*restored.plugin);
    ASSERT_TRUE (restored.isOpen());
    pumpMessages (300);
    const auto restoredFirstPaint = grabWindow (*restored.editor);

    for (const auto& [name, area] : { std::pair { "artist", chooserArea }, std::pair { "take", fileArea },
                                      std::pair { "pitch", pitchArea }, std::pair { "result row", resultRowArea } })
        EXPECT_GT (differingPixels (restoredFirstPaint, freshFirstPaint, area), 50) << "the first paint shows the " << name;

    // Once its pictures and waveforms are in, it is the window that was saved.
    ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("catalogue").size() >= 3; }, 20000));
    pumpMessages (1500);
    const auto restoredWindow = grabWindow (*restored.editor);
    for (const auto& [name, area] : { std::pair { "artist's name", chooserNameArea }, std::pair { "take", fileArea },
                                      std::pair { "pitch", pitchArea }, std::pair { "result row", resultRowArea } })
        EXPECT_EQ (differingPixels (restoredWindow, savedWindow, area), 0) << "the " << name << " as it was saved";

    // The picture is the artist's, as the cache holds it; how it is scaled may differ.
    EXPECT_GT (differingPixels (restoredWindow, freshFirstPaint, chooserPictureArea), 500) << "the artist's picture is shown";

    EXPECT_EQ (service.requestsTo ("upload").size(), 1) << "restoring renders nothing";
    restored.close();
}

TEST (HostedState, ARenderSavedWhileRenderingGoesOnByItsJobIdInTheRestoredInstance)
{
    FakeMouse mouse;
    ASSERT_TRUE (mouse.isOpen()) << "needs an X display with the XTEST extension";

    ScopedDevService::Options options;
    options.jobSeconds = 4.0;
    ScopedDevService service (options);
    ASSERT_TRUE (service.isRunning());
    ASSERT_TRUE (storeToken (service.token()));
    resultFolder().deleteRecursively();
    const auto take = writeTake ("Take 2.wav", 2.0);

    WindowedInstance first;
    ASSERT_TRUE (first.isOpen());
    ASSERT_TRUE (runUntil ([] { return cachedClips() == 5; }, 30000)) << cachedClips() << " clips cached";
    pumpMessages (300);
    first.startRender (mouse, take);
    ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("poll").size() >= 2; }, 20000)) << "the job is rendering";

    // The project is saved and closed while the service still renders.
    const auto state = first.state();
    const auto saved = decode (state);
    ASSERT_EQ (saved.renders.size(), 1u);
    ASSERT_EQ (saved.renders[0].state, RenderState::rendering);
    const auto jobId = saved.renders[0].jobId;
    ASSERT_GE (jobId, 0);
    first.close();
    service.reset();

    // Opened again, with no window: the instance follows the same job to its result.
    auto restored = createPlugin (48000.0, 512);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    const auto result = resultFolder().getChildFile ("Take 2 (Tenor).wav");
    ASSERT_TRUE (runUntil ([&] { return result.existsAsFile(); }, 30000)) << "the result arrives";

    const auto polls = service.requestsTo ("poll");
    ASSERT_FALSE (polls.isEmpty());
    for (const auto& poll : polls)
        EXPECT_TRUE (poll["path"].toString().endsWith ("/api/infer/" + juce::String (jobId))) << poll["path"].toString();

    EXPECT_TRUE (service.requestsTo ("upload").isEmpty()) << "nothing is uploaded again";
    EXPECT_EQ (service.requestsTo ("result").size(), 1);

    pumpMessages (300);
    juce::MemoryBlock after;
    restored->getStateInformation (after);
    const auto finished = decode (after);
    ASSERT_EQ (finished.renders.size(), 1u);
    EXPECT_EQ (finished.renders[0].state, RenderState::done);
    EXPECT_EQ (finished.renders[0].result, result);
    restored.reset();
}
