/*
 * Checks how an earlier folder with settings, token, pictures and clips is split into a settings
 * folder and a cache folder, and how the XDG variables choose those folders. The move tests fill a
 * folder, run the move, then compare file lists, contents and what a TokenVault reads back for the
 * old and the new folder. Where a token is kept depends on the process environment, so two tests
 * run this program again as a child with a changed environment. The child tests skip themselves
 * unless their parent has set a variable, so the parent also checks that one test really passed.
 */
#include <gtest/gtest.h>

#include "service/storage/EarlierFolderMove.h"
#include "service/EnvironmentOverride.h"
#include "service/storage/SettingsStore.h"
#include "service/storage/TokenVault.h"
#include "service/storage/UserFolders.h"
#include "support/ChildTest.h"
#include "support/RecordedBus.h"
#include "support/SandboxHome.h"
#include "support/StoredToken.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace larkhelm::test;

namespace
{
const juce::String secretToken { "lh-earlier-4c1d8e" };

// Masks off the file type bits, so a regular file with mode 0100600 gives 0600. A file that cannot
// be examined gives -1, which equals no real mode and so fails a comparison.
int permissionsOf (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

/** The start of a PNG file, as the service's pictures are. */
const std::string pictureBytes { "\x89PNG\r\n\x1a\n picture" };

// A failed ASSERT leaves only this helper, not the test that called it. The test goes on and fails
// later, where it looks for the file.
void writeFile (const juce::File& file, const std::string& bytes)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// A file that cannot be loaded reads as an empty string, so comparing it with known bytes fails
// without a check of its own here.
std::string readFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

/** What an earlier version left: settings, token, a picture and a clip. */
void writeEarlierFolder (const juce::File& earlier, const juce::File& keyFile)
{
    ASSERT_TRUE (earlier.createDirectory().wasOk());
    ASSERT_TRUE (earlier.getChildFile ("Larkhelm.settings").replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES/>\n"));
    // Either the keyring or the enciphered file will do, whichever this run offers. Tests that
    // depend on one of them assert the backend themselves.
    ASSERT_NE (TokenVault (earlier, keyFile).store (secretToken), TokenVault::Backend::none);
    writeFile (earlier.getChildFile ("images/artists/tenor.png"), pictureBytes);
    // Creating the file first also creates its parent folders, which the text is then written
    // into.
    ASSERT_TRUE (earlier.getChildFile ("clips/previews/tenor.wav").create().wasOk());
    ASSERT_TRUE (earlier.getChildFile ("clips/previews/tenor.wav").replaceWithText ("clip"));
}

// Lays out all four places of a move below one root, so that a test never touches the real home
// folder. The key file lies inside the new settings folder, and both the old and the new vault are
// opened with it.
larkhelm::FolderMove moveIn (const juce::File& root)
{
    return { root.getChildFile ("Larkhelm"), root.getChildFile ("config"), root.getChildFile ("cache"),
             root.getChildFile ("config/token.key") };
}
} // namespace

// Runs as a child without a session bus, so the token lives in the enciphered files.
TEST (EarlierFolderWithoutSessionBus, IsMovedWithItsTokenIntoTheXdgFolders)
{
    // A run of the whole program comes through here too, with a session bus perhaps present. Only
    // the variable set by the parent test shows that the environment has been prepared.
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_EARLIER_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of EarlierFolderMove.TokenMovesWithoutSessionBus";

    // With a bus the token could go to a keyring, and the checks on the .token file below would
    // mean nothing.
    ASSERT_FALSE (TokenVault::sessionBusAvailable());
    const auto home = sandboxHome();
    const auto earlier = home.getChildFile ("Larkhelm");
    writeEarlierFolder (earlier, larkhelm::tokenKeyFile());
    ASSERT_TRUE (earlier.getChildFile (".token").existsAsFile());

    // The move is not called directly: creating the settings store carries it out, and the store
    // then finds the token in its new place.
    EXPECT_EQ (larkhelm::createSettingsStore()->getValue ("token"), secretToken);

    EXPECT_FALSE (earlier.exists()) << "the earlier folder is gone once moved";
    const auto config = home.getChildFile (".config/larkhelm");
    const auto cache = home.getChildFile (".cache/larkhelm");
    // The whole list is compared, so a stray temporary or leftover file fails the test as well as
    // a missing one.
    EXPECT_EQ (entriesBelow (config), juce::StringArray ({ ".token", "Larkhelm.settings", "token.key" }));
    EXPECT_EQ (permissionsOf (config.getChildFile (".token")), 0600);
    // The token must not stand in the file as plain text. It is read back through the vault
    // further down, which shows that the file still holds it.
    EXPECT_FALSE (config.getChildFile (".token").loadFileAsString().contains (secretToken));
    EXPECT_EQ (readFile (cache.getChildFile ("images/artists/tenor.png")), pictureBytes);
    EXPECT_EQ (cache.getChildFile ("clips/previews/tenor.wav").loadFileAsString(), "clip");

    // Nothing else of ours anywhere in the home folder.
    for (const auto& entry : entriesBelow (home))
        EXPECT_TRUE (entry == "Desktop" || entry == ".config" || entry == ".cache" || entry.startsWith (".config/larkhelm")
                     || entry.startsWith (".cache/larkhelm"))
            << entry;

    // Read back by a later start, which finds nothing more to move.
    EXPECT_EQ (readBack (TokenVault (config, larkhelm::tokenKeyFile()).load()), secretToken);
    EXPECT_EQ (larkhelm::createSettingsStore()->getValue ("token"), secretToken);
    EXPECT_FALSE (earlier.exists());
}

TEST (EarlierFolderMove, TokenMovesWithoutSessionBus)
{
    // Both variables are removed because a D-Bus client may look for the bus socket below
    // XDG_RUNTIME_DIR when no address is set.
    const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_EARLIER_CHILD=1",
                                      "EarlierFolderWithoutSessionBus.*", 60000);

    EXPECT_EQ (child.exitCode, 0u) << child.output;
    // The exit code is 0 for a skipped test too, so it cannot show that the child did its work. A
    // skip would print a pass count of 0 here.
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
    EXPECT_FALSE (child.output.contains ("[  SKIPPED ]")) << child.output;
}

// With whatever keyring this run has (the test command starts one): the token ends up
// under the current folder's name, and the earlier folder's entry is gone.
TEST (EarlierFolderMove, TokenMovesBetweenKeyringEntries)
{
    const auto root = freshFolder ("keyring-move");
    const auto move = moveIn (root);
    writeEarlierFolder (move.earlier, move.tokenKey);

    EXPECT_TRUE (larkhelm::moveEarlierFolder (move));

    EXPECT_EQ (readBack (TokenVault (move.settings, move.tokenKey).load()), secretToken);
    // The two vaults share a key file and differ only in their folder, so the folder is what tells
    // their entries apart.
    EXPECT_EQ (readBack (TokenVault (move.earlier, move.tokenKey).load()), "(none)");
    EXPECT_FALSE (move.earlier.exists());
}

// The start of a new version in a session whose keyring cannot be asked, as the test
// below sets it up: the token that an earlier version kept in the keyring is neither
// moved nor given up, and the folder stays to be moved by a later start.
TEST (EarlierFolderMoveChild, LeavesTheTokenWhenTheKeyringCannotBeAsked)
{
    // The parent hands over its own folder, already filled, because the token in it was stored
    // while the keyring could still be reached.
    const auto root = juce::SystemStats::getEnvironmentVariable ("LARKHELM_MOVE_ROOT", {});

    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the child of EarlierFolderMove.AKeyringThatCannotBeAskedLeavesTheTokenForALaterStart";

    const auto move = moveIn (juce::File (root));
    // Unreachable has to differ from "(none)". If the two were confused, the move would take the
    // token for absent and finish without it.
    EXPECT_EQ (readBack (TokenVault (move.earlier, move.tokenKey).load()), "(unreachable)");
    // The result false means that a later start has to try again.
    EXPECT_FALSE (larkhelm::moveEarlierFolder (move)) << "nothing is left to move, it says";
    EXPECT_TRUE (move.earlier.getChildFile ("Larkhelm.settings").existsAsFile()) << "the mark of a move still to do";
}

TEST (EarlierFolderMove, AKeyringThatCannotBeAskedLeavesTheTokenForALaterStart)
{
    // The token must first be stored in a real keyring, so without a bus there is nothing to test.
    // Where the run has promised a keyring through the variable, its absence is a failure, so that
    // a broken setup does not pass as a skip.
    if (! TokenVault::sessionBusAvailable())
    {
        if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_EXPECT_KEYRING", {}) == "1")
            FAIL() << "the test command should have started a keyring";
        GTEST_SKIP() << "no D-Bus session in this run";
    }

    const auto busFolder = freshFolder ("bus-without-keyring");
    // Declared outside the loop because the daemon has to be running while the child of the second
    // case looks for a keyring on it.
    RecordedBus emptyBus (busFolder);
    ASSERT_TRUE (emptyBus.ready) << "dbus-daemon on " << emptyBus.address;

    struct Case
    {
        const char* what;
        juce::String environment;
    };

    // The first case has no bus to ask, the second has one that answers but offers no keyring.
    // Both must count as unreachable. The address is quoted so that it stays one word of the
    // command.
    const Case cases[] {
        { "no session bus", "env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR" },
        { "a session bus with no Secret Service on it", "env -u XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS=" + emptyBus.address.quoted ('\'') },
    };

    for (const auto& c : cases)
    {
        const auto root = freshFolder ("keyring-unreachable");
        const auto move = moveIn (root);
        ASSERT_TRUE (move.earlier.createDirectory().wasOk());
        writeFile (move.earlier.getChildFile ("Larkhelm.settings"), "<?xml version=\"1.0\"?>\n<PROPERTIES/>\n");
        writeFile (move.earlier.getChildFile ("images/artists/tenor.png"), pictureBytes);
        // The token has to be in the keyring itself. In the enciphered file it would be readable
        // without a bus, and the child could move it.
        ASSERT_EQ (TokenVault (move.earlier, move.tokenKey).store (secretToken), TokenVault::Backend::secretService);

        // The child tries the move first, on the same folder and without the keyring. This process
        // keeps its own environment, so it can look into the keyring afterwards.
        const auto child = runChildTests (c.environment + " LARKHELM_MOVE_ROOT=" + root.getFullPathName().quoted(),
                                          "EarlierFolderMoveChild.*", 60000);
        EXPECT_EQ (child.exitCode, 0u) << c.what << ": " << child.output;
        EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << c.what << ": " << child.output;

        EXPECT_EQ (readBack (TokenVault (move.earlier, move.tokenKey).load()), secretToken) << c.what << ": still under the earlier name";
        EXPECT_EQ (readFile (move.cache.getChildFile ("images/artists/tenor.png")), pictureBytes) << c.what << ": the cache needs no keyring";

        // The next start reaches the keyring and finishes the move.
        EXPECT_TRUE (larkhelm::moveEarlierFolder (move)) << c.what;
        EXPECT_EQ (readBack (TokenVault (move.settings, move.tokenKey).load()), secretToken) << c.what;
        EXPECT_EQ (readBack (TokenVault (move.earlier, move.tokenKey).load()), "(none)") << c.what;
        EXPECT_FALSE (move.earlier.exists()) << c.what;
    }
}

TEST (EarlierFolderMove, AnEarlierTokenFileThatCannotBeReadIsKept)
{
    struct Case
    {
        const char* what;
        // The key file is passed by reference so that a case can exchange the key of the move and
        // leave the token file alone.
        std::function<void (const juce::File& tokenFile, juce::File& keyFile)> spoil;
        bool readableLater; // once the user has put it right
    };

    // The first case keeps the right key but lets others read the file, the second keeps the
    // file's mode but names a key that did not seal it. The vault refuses both, and only the first
    // can be put right by a chmod.
    const Case cases[] {
        { "open to others",
          [] (const juce::File& tokenFile, juce::File&) { ::chmod (tokenFile.getFullPathName().toRawUTF8(), 0644); },
          true },
        { "sealed with another key",
          [] (const juce::File&, juce::File& keyFile) { keyFile = keyFile.getSiblingFile ("other.key"); },
          false },
    };

    for (const auto& c : cases)
    {
        const auto root = freshFolder ("unreadable-token");
        auto move = moveIn (root);
        ASSERT_TRUE (move.earlier.createDirectory().wasOk());
        writeFile (move.earlier.getChildFile ("Larkhelm.settings"), "<?xml version=\"1.0\"?>\n<PROPERTIES/>\n");

        {
            // As an earlier version without a keyring left it: the enciphered file.
            const EnvironmentOverride bus ("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
            // Both overrides end with this block, so the move below runs in the environment the
            // test was started with.
            const EnvironmentOverride runtime ("XDG_RUNTIME_DIR", std::nullopt);
            ASSERT_EQ (TokenVault (move.earlier, move.tokenKey).store (secretToken), TokenVault::Backend::encryptedFile);
        }

        const auto tokenFile = TokenVault (move.earlier, move.tokenKey).getFallbackFile();
        // Taken before the file is spoiled, to compare byte for byte after the move.
        const auto sealed = readFile (tokenFile);
        // Kept because spoil may replace move.tokenKey. The new folder is checked with this key,
        // which could open the token if it had been moved after all.
        const auto rightKey = move.tokenKey;
        c.spoil (tokenFile, move.tokenKey);
        ASSERT_EQ (readBack (TokenVault (move.earlier, move.tokenKey).load()), "(refused)") << c.what;

        EXPECT_FALSE (larkhelm::moveEarlierFolder (move)) << c.what;
        EXPECT_EQ (readFile (tokenFile), sealed) << c.what << ": the file stays as it was";
        // The settings file has gone over and the token file alone stays. That is enough for a
        // later start to take up the move again, as the readable case below shows.
        EXPECT_EQ (entriesBelow (move.earlier), juce::StringArray { ".token" }) << c.what << ": the rest moves";
        EXPECT_TRUE (move.settings.getChildFile ("Larkhelm.settings").existsAsFile()) << c.what;
        EXPECT_EQ (readBack (TokenVault (move.settings, rightKey).load()), "(none)") << c.what;

        if (c.readableLater)
        {
            ASSERT_EQ (::chmod (tokenFile.getFullPathName().toRawUTF8(), 0600), 0);
            EXPECT_TRUE (larkhelm::moveEarlierFolder (move)) << c.what << ": a later start";
            EXPECT_EQ (readBack (TokenVault (move.settings, move.tokenKey).load()), secretToken) << c.what;
            EXPECT_FALSE (move.earlier.exists()) << c.what;
        }
    }
}

// Token, settings and picture each have a newer rival in the new place, the clip has none. The
// rivals must survive, the clip must arrive, and the older copies go with the earlier folder.
TEST (EarlierFolderMove, WhatIsAlreadyInPlaceWins)
{
    const auto root = freshFolder ("in-place");
    const auto move = moveIn (root);
    writeEarlierFolder (move.earlier, move.tokenKey);

    ASSERT_TRUE (move.settings.createDirectory().wasOk());
    ASSERT_NE (TokenVault (move.settings, move.tokenKey).store ("newer-token"), TokenVault::Backend::none);
    ASSERT_TRUE (move.settings.getChildFile ("Larkhelm.settings").replaceWithText ("newer settings"));
    ASSERT_TRUE (move.cache.getChildFile ("images/artists/tenor.png").create().wasOk());
    ASSERT_TRUE (move.cache.getChildFile ("images/artists/tenor.png").replaceWithText ("newer picture"));

    // The move counts as done although only the clip had to be brought over.
    EXPECT_TRUE (larkhelm::moveEarlierFolder (move));

    EXPECT_EQ (readBack (TokenVault (move.settings, move.tokenKey).load()), "newer-token");
    EXPECT_EQ (move.settings.getChildFile ("Larkhelm.settings").loadFileAsString(), "newer settings");
    EXPECT_EQ (move.cache.getChildFile ("images/artists/tenor.png").loadFileAsString(), "newer picture");
    EXPECT_EQ (move.cache.getChildFile ("clips/previews/tenor.wav").loadFileAsString(), "clip") << "folders merge";
    EXPECT_FALSE (move.earlier.exists());
}

TEST (EarlierFolderMove, OnlyWhatTheEarlierVersionWroteMoves)
{
    // What the user may keep in ~/Larkhelm: results, when the desktop was the home
    // folder, takes, and anything else.
    const auto addUsersFiles = [] (const juce::File& earlier) {
        writeFile (earlier.getChildFile ("song.wav"), "RIFF....WAVEfmt ");
        writeFile (earlier.getChildFile ("Take 1 (Tenor).wav"), "RIFF....WAVEfmt ");
        writeFile (earlier.getChildFile ("Takes/Take 2026-12-01 10-00-00.wav"), "RIFF....WAVEfmt ");
        writeFile (earlier.getChildFile ("notes.txt"), "mine");
        // Lies beside the earlier version's own picture, so images/artists must stay for this file
        // even after the picture has left it.
        writeFile (earlier.getChildFile ("images/artists/about.txt"), "mine, among the pictures");
        // The name and the first four bytes fit a PNG, but a comma follows where the signature has
        // a carriage return. The file must stay.
        writeFile (earlier.getChildFile ("cover.png"), "\x89PNG, but as text");
    };

    struct Case
    {
        const char* what;
        std::function<void (const larkhelm::FolderMove&)> prepare;
        // The result expected from the move. It is true in every case here, since the user's files
        // staying behind leave nothing to do later.
        bool done;
        juce::StringArray staysInEarlier;
        juce::StringArray movedToCache;
    };

    // Folders count as entries, and the order matters in the comparison: by character code, so
    // capitals come before small letters and "Take 1" before "Takes".
    const juce::StringArray usersFiles { "Take 1 (Tenor).wav", "Takes", "Takes/Take 2026-12-01 10-00-00.wav", "cover.png",
                                         "images", "images/artists", "images/artists/about.txt", "notes.txt", "song.wav" };

    const Case cases[] {
        { "a folder of the user's own, without settings or token",
          [&] (const larkhelm::FolderMove& m) { addUsersFiles (m.earlier); },
          true,
          usersFiles,
          {} },
        { "the earlier version's files among the user's",
          [&] (const larkhelm::FolderMove& m) {
              // Adds the settings and token that the first case lacks. Now the picture and the
              // clip move while the user's files stay, so images/artists ends up in both places.
              writeEarlierFolder (m.earlier, m.tokenKey);
              addUsersFiles (m.earlier);
          },
          true,
          usersFiles,
          { "clips", "clips/previews", "clips/previews/tenor.wav", "images", "images/artists", "images/artists/tenor.png" } },
        { "pictures of every format the chooser draws, at any depth",
          [] (const larkhelm::FolderMove& m) {
              writeEarlierFolder (m.earlier, m.tokenKey);
              // These files hold the opening bytes of their formats, GIF in both its versions, and
              // lie at different depths. All of them must reach the cache under the same relative
              // path.
              writeFile (m.earlier.getChildFile ("alto.jpg"), "\xff\xd8\xff\xe0 JFIF");
              writeFile (m.earlier.getChildFile ("a/b/c/bass.gif"), "GIF89a....");
              writeFile (m.earlier.getChildFile ("a/b/old.gif"), "GIF87a....");
              // A web page saved under a picture's name. It stays, and so does the folder a, while
              // a/b and a/b/c are emptied by the move and disappear.
              writeFile (m.earlier.getChildFile ("a/missing.png"), "<html>Not Found</html>");
          },
          true,
          { "a", "a/missing.png" },
          { "a", "a/b", "a/b/c", "a/b/c/bass.gif", "a/b/old.gif", "alto.jpg", "clips", "clips/previews", "clips/previews/tenor.wav",
            "images", "images/artists", "images/artists/tenor.png" } },
    };

    for (const auto& c : cases)
    {
        const auto root = freshFolder ("what-moves");
        const auto move = moveIn (root);
        ASSERT_TRUE (move.earlier.createDirectory().wasOk());

        c.prepare (move);
        EXPECT_EQ (larkhelm::moveEarlierFolder (move), c.done) << c.what;
        EXPECT_EQ (entriesBelow (move.earlier), c.staysInEarlier) << c.what << ": " << entriesBelow (move.earlier).joinIntoString (", ");
        // In the first case nothing is moved, so the list of the cache must be empty.
        EXPECT_EQ (entriesBelow (move.cache), c.movedToCache) << c.what << ": " << entriesBelow (move.cache).joinIntoString (", ");
        EXPECT_TRUE (move.earlier.isDirectory()) << c.what << ": kept while the user's files are in it";
    }
}

// An unset, an empty and a relative value all lead to the default below the home folder. Only an
// absolute base is used, with larkhelm added: /srv/base gives /srv/base/larkhelm.
TEST (UserFolders, FollowTheXdgVariablesWhenAbsolute)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case
    {
        // No value removes the variable, while an empty string leaves it set but empty. Both have
        // to be tried.
        std::optional<juce::String> value;
        juce::String expectedConfig, expectedCache;
    };

    const Case cases[] {
        { std::nullopt, home.getFullPathName() + "/.config/larkhelm", home.getFullPathName() + "/.cache/larkhelm" },
        { juce::String(), home.getFullPathName() + "/.config/larkhelm", home.getFullPathName() + "/.cache/larkhelm" },
        { juce::String ("relative/base"), home.getFullPathName() + "/.config/larkhelm", home.getFullPathName() + "/.cache/larkhelm" },
        { juce::String ("/srv/base"), "/srv/base/larkhelm", "/srv/base/larkhelm" },
    };

    for (const auto& c : cases)
    {
        // The overrides live for one round of the loop, so each case starts from the environment
        // of the run.
        const EnvironmentOverride config ("XDG_CONFIG_HOME", c.value);
        const EnvironmentOverride cache ("XDG_CACHE_HOME", c.value);
        const auto shown = c.value.value_or ("(unset)");
        EXPECT_EQ (larkhelm::userConfigFolder().getFullPathName(), c.expectedConfig) << shown;
        EXPECT_EQ (larkhelm::userCacheFolder().getFullPathName(), c.expectedCache) << shown;
        EXPECT_EQ (larkhelm::tokenKeyFile(), larkhelm::userConfigFolder().getChildFile ("token.key")) << shown;
    }
}
