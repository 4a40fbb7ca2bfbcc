#include <gtest/gtest.h>

#include "service/storage/EarlierFolderMove.h"
#include "service/EnvironmentOverride.h"
#include "service/storage/SettingsStore.h"
#include "service/storage/TokenVault.h"
#include "service/storage/UserFolders.h"
#include "support/ChildTest.h"
#include "support/SandboxHome.h"

#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace larkhelm::test;

namespace
{
const juce::String secretToken { "lh-earlier-4c1d8e" };

int permissionsOf (const juce::File& file)
{
    struct stat info
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}

/** What an earlier version left: settings, token, a picture and a clip. */
void writeEarlierFolder (const juce::File& earlier, const juce::File& keyFile)
{
    ASSERT_TRUE (earlier.createDirectory().wasOk());
    ASSERT_TRUE (earlier.getChildFile ("Larkhelm.settings").replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES/>\n"));
    ASSERT_NE (TokenVault (earlier, keyFile).store (secretToken), TokenVault::Backend::none);
    ASSERT_TRUE (earlier.getChildFile ("images/artists/tenor.png").create().wasOk());
    ASSERT_TRUE (earlier.getChildFile ("images/artists/tenor.png").replaceWithText ("picture"));
    ASSERT_TRUE (earlier.getChildFile ("clips/previews/tenor.wav").create().wasOk());
    ASSERT_TRUE (earlier.getChildFile ("clips/previews/tenor.wav").replaceWithText ("clip"));
}

larkhelm::FolderMove moveIn (const juce::File& root)
{
    return { root.getChildFile ("Larkhelm"), root.getChildFile ("config"), root.getChildFile ("cache"),
             root.getChildFile ("config/token.key"), root.getChildFile ("Desktop/Larkhelm") };
}
} // namespace

// Runs as a child without a session bus, so the token lives in the enciphered files.
TEST (EarlierFolderWithoutSessionBus, IsMovedWithItsTokenIntoTheXdgFolders)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_EARLIER_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of EarlierFolderMove.TokenMovesWithoutSessionBus";

    ASSERT_FALSE (TokenVault::sessionBusAvailable());
    const auto home = sandboxHome();
    const auto earlier = home.getChildFile ("Larkhelm");
    writeEarlierFolder (earlier, larkhelm::tokenKeyFile());
    ASSERT_TRUE (earlier.getChildFile (".token").existsAsFile());

    EXPECT_EQ (larkhelm::createSettingsStore()->getValue ("token"), secretToken);

    EXPECT_FALSE (earlier.exists()) << "the earlier folder is gone once moved";
    const auto config = home.getChildFile (".config/larkhelm");
    const auto cache = home.getChildFile (".cache/larkhelm");
    EXPECT_EQ (entriesBelow (config), juce::StringArray ({ ".token", "Larkhelm.settings", "token.key" }));
    EXPECT_EQ (permissionsOf (config.getChildFile (".token")), 0600);
    EXPECT_FALSE (config.getChildFile (".token").loadFileAsString().contains (secretToken));
    EXPECT_EQ (cache.getChildFile ("images/artists/tenor.png").loadFileAsString(), "picture");
    EXPECT_EQ (cache.getChildFile ("clips/previews/tenor.wav").loadFileAsString(), "clip");

    // Nothing else of ours anywhere in the home folder.
    for (const auto& entry : entriesBelow (home))
        EXPECT_TRUE (entry == "Desktop" || entry == ".config" || entry == ".cache" || entry.startsWith (".config/larkhelm")
                     || entry.startsWith (".cache/larkhelm"))
            << entry;

    // Read back by a later start, which finds nothing more to move.
    EXPECT_EQ (TokenVault (config, larkhelm::tokenKeyFile()).load(), secretToken);
    EXPECT_EQ (larkhelm::createSettingsStore()->getValue ("token"), secretToken);
    EXPECT_FALSE (earlier.exists());
}

TEST (EarlierFolderMove, TokenMovesWithoutSessionBus)
{
    const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_EARLIER_CHILD=1",
                                      "EarlierFolderWithoutSessionBus.*", 60000);

    EXPECT_EQ (child.exitCode, 0u) << child.output;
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

    EXPECT_EQ (TokenVault (move.settings, move.tokenKey).load(), secretToken);
    EXPECT_EQ (TokenVault (move.earlier, move.tokenKey).load(), juce::String());
    EXPECT_FALSE (move.earlier.exists());
}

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

    EXPECT_TRUE (larkhelm::moveEarlierFolder (move));

    EXPECT_EQ (TokenVault (move.settings, move.tokenKey).load(), "newer-token");
    EXPECT_EQ (move.settings.getChildFile ("Larkhelm.settings").loadFileAsString(), "newer settings");
    EXPECT_EQ (move.cache.getChildFile ("images/artists/tenor.png").loadFileAsString(), "newer picture");
    EXPECT_EQ (move.cache.getChildFile ("clips/previews/tenor.wav").loadFileAsString(), "clip") << "folders merge";
    EXPECT_FALSE (move.earlier.exists());
}

TEST (EarlierFolderMove, FoldersThatAreNotAnEarlierVersionsStay)
{
    struct Case
    {
        const char* what;
        bool earlierIsResultFolder;
        std::function<void (const larkhelm::FolderMove&)> prepare;
        juce::StringArray staysInEarlier;
        juce::StringArray movedToCache;
    };

    const Case cases[] {
        { "a folder of the user's own, without settings or token",
          false,
          [] (const larkhelm::FolderMove& m) { m.earlier.getChildFile ("song.wav").replaceWithText ("mine"); },
          { "song.wav" },
          {} },
        { "the result folder, where the desktop is the home folder",
          true,
          [] (const larkhelm::FolderMove& m) {
              writeEarlierFolder (m.earlier, m.tokenKey);
              m.earlier.getChildFile ("Take 1 (Tenor).wav").replaceWithText ("result");
          },
          { "Take 1 (Tenor).wav", "images", "images/artists", "images/artists/tenor.png" },
          { "clips", "clips/previews", "clips/previews/tenor.wav" } },
    };

    for (const auto& c : cases)
    {
        const auto root = freshFolder ("not-earlier");
        auto move = moveIn (root);
        move.earlier.createDirectory();

        if (c.earlierIsResultFolder)
            move.results = move.earlier;

        c.prepare (move);
        EXPECT_TRUE (larkhelm::moveEarlierFolder (move)) << c.what;
        EXPECT_EQ (entriesBelow (move.earlier), c.staysInEarlier) << c.what << ": " << entriesBelow (move.earlier).joinIntoString (", ");
        EXPECT_EQ (entriesBelow (move.cache), c.movedToCache) << c.what << ": " << entriesBelow (move.cache).joinIntoString (", ");
    }
}

TEST (UserFolders, FollowTheXdgVariablesWhenAbsolute)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case
    {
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
        const EnvironmentOverride config ("XDG_CONFIG_HOME", c.value);
        const EnvironmentOverride cache ("XDG_CACHE_HOME", c.value);
        const auto shown = c.value.value_or ("(unset)");
        EXPECT_EQ (larkhelm::userConfigFolder().getFullPathName(), c.expectedConfig) << shown;
        EXPECT_EQ (larkhelm::userCacheFolder().getFullPathName(), c.expectedCache) << shown;
        EXPECT_EQ (larkhelm::tokenKeyFile(), larkhelm::userConfigFolder().getChildFile ("token.key")) << shown;
    }
}
