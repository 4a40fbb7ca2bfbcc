// The stand-alone app has no project to be saved with: it keeps the track in its own
// settings, reads it at start and writes it back whenever it changes, so that the track
// outlives any way the app ends, a killed one included.

#include <gtest/gtest.h>

#include "service/storage/UserFolders.h"
#include "service/track/TrackState.h"
#include "support/SandboxHome.h"

using namespace larkhelm::test;

namespace
{
juce::File standaloneSettingsFile()
{
    return larkhelm::userConfigFolder().getChildFile ("standalone.settings");
}

/** The track the app's settings hold now, as JUCE's wrapper keeps it ("filterState"). */
std::optional<larkhelm::TrackStateRead> savedTrack()
{
    juce::PropertiesFile settings (standaloneSettingsFile(), {});
    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (settings.getValue ("filterState")) || block.isEmpty())
        return std::nullopt;

    return larkhelm::readTrackState (block.getData(), block.getSize());
}

/** A block as a later version would write it: its own version, an entry this one does not know. */
juce::MemoryBlock laterVersionBlock (const larkhelm::TrackContents& track)
{
    auto block = larkhelm::writeTrackState (track);
    const char unknown[] = { 0x2c, 0x01, 4, 0, 0, 0, 'n', 'e', 'x', 't' }; // tag 300, 4 bytes
    block.append (unknown, sizeof (unknown));

    auto* bytes = static_cast<juce::uint8*> (block.getData());
    bytes[4] = 9; // the version
    const auto length = (juce::uint32) (block.getSize() - 12);

    for (int i = 0; i < 4; ++i)
        bytes[8 + i] = (juce::uint8) (length >> (8 * i));

    return block;
}
} // namespace

TEST (StandaloneApp, KeepsItsTrackInItsSettingsAndWritesItBackWithoutAQuit)
{
    const juce::File app (LARKHELM_STANDALONE_PATH);

    if (! app.existsAsFile())
        GTEST_SKIP() << "this build has no stand-alone app";

    const auto folder = freshFolder ("standalone-track");
    const auto take = folder.getChildFile ("Take 1.wav");
    ASSERT_TRUE (take.replaceWithText ("stands for a take"));

    larkhelm::TrackContents track;
    track.chosenFile = larkhelm::ChosenFile::of (take);
    track.artistId = "gpu-alto";
    track.artistName = "Alto";
    track.pitch = 7;
    track.takes = { take };

    // An earlier run left the track in the app's settings, in a later version's form.
    ASSERT_TRUE (standaloneSettingsFile().getParentDirectory().createDirectory());
    {
        juce::PropertiesFile settings (standaloneSettingsFile(), {});
        settings.setValue ("filterState", laterVersionBlock (track).toBase64Encoding());
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    ASSERT_EQ (savedTrack()->outcome, larkhelm::TrackStateRead::Outcome::read);
    const auto before = standaloneSettingsFile().loadFileAsString();

    // The app reads it at start and writes the track back in its own form once it has it,
    // with nothing done in its window; then it is killed, as a crash would end it.
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { app.getFullPathName() }, 0));

    const auto rewritten = runUntil ([&] { return standaloneSettingsFile().loadFileAsString() != before; }, 20000);
    process.kill(); // SIGKILL: no clean quit, nothing saved on the way out
    process.waitForProcessToFinish (10000);
    ASSERT_TRUE (rewritten) << "the app wrote its settings while it ran";

    const auto after = savedTrack();
    ASSERT_TRUE (after.has_value());
    ASSERT_EQ (after->outcome, larkhelm::TrackStateRead::Outcome::read) << after->reason;
    EXPECT_TRUE (after->contents == track) << "the track as the earlier run left it";
    EXPECT_EQ (juce::PropertiesFile (standaloneSettingsFile(), {}).getValue ("filterState"),
               larkhelm::writeTrackState (track).toBase64Encoding())
        << "in this version's form, so it was read and written again";
}
