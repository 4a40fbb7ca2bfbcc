#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "processor/SettingsStore.h"
#include "processor/TokenVault.h"
#include "support/ChildTest.h"
#include "support/SandboxHome.h"

#include <sys/stat.h>

using namespace larkhelm::test;

namespace
{
const juce::String secretToken { "lh-secret-7f3a9c1e5b" };

juce::File settingsFile()
{
    return settingsStoreOptions().getDefaultFile();
}

bool fileMentions (const juce::File& file, const juce::String& text)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString().contains (text);
}

int permissionsOf (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (int) (info.st_mode & 0777);
}

/** Forgets whatever an earlier test stored. */
void clearStoredToken()
{
    TokenVault (settingsFolder(), tokenKeyFile()).store ({});
    settingsFile().deleteFile();
}

/** True when this run is expected to reach a keyring (the test command starts one). */
bool keyringExpected()
{
    return juce::SystemStats::getEnvironmentVariable ("LARKHELM_EXPECT_KEYRING", {}) == "1";
}
} // namespace

TEST (SettingsStore, OptionsPlaceTheFileInTheUsersLarkhelmFolder)
{
    const auto options = settingsStoreOptions();

    EXPECT_EQ (options.applicationName, "Larkhelm");
    EXPECT_EQ (options.filenameSuffix, "settings");
    EXPECT_EQ (options.folderName, "Larkhelm");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.getDefaultFile(), sandboxHome().getChildFile ("Larkhelm/Larkhelm.settings"));
}

TEST (SettingsStore, ValuesWrittenJustBeforeDestructionReachTheDisk)
{
    clearStoredToken();
    {
        LarkhelmProcessor processor;
        processor.getSettings()->setValue ("token", secretToken);
        processor.getSettings()->setValue ("Colour", "violet");
    }

    EXPECT_TRUE (fileMentions (settingsFile(), "violet"));
    EXPECT_FALSE (fileMentions (settingsFile(), secretToken)) << "the token never lands in the plain file";

    LarkhelmProcessor later;
    EXPECT_EQ (later.getSettings()->getValue ("token"), secretToken);
    EXPECT_EQ (later.getSettings()->getValue ("Colour"), "violet");
    EXPECT_EQ (later.getSettings()->getValue ("colour"), juce::String()) << "keys are case-sensitive";
}

TEST (SettingsStore, APlainTokenInTheFileMovesToProtectedStorage)
{
    clearStoredToken();
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"token\" val=\"" + secretToken + "\"/>\n"
                                    "  <VALUE name=\"other\" val=\"kept\"/>\n</PROPERTIES>\n");
    {
        LarkhelmProcessor processor;
        EXPECT_EQ (processor.getSettings()->getValue ("token"), secretToken);
        EXPECT_FALSE (fileMentions (settingsFile(), secretToken)) << "removed from the file at once";
    }

    EXPECT_FALSE (fileMentions (settingsFile(), secretToken));
    EXPECT_TRUE (fileMentions (settingsFile(), "kept"));

    LarkhelmProcessor later;
    EXPECT_EQ (later.getSettings()->getValue ("token"), secretToken);
}

TEST (SettingsStore, TwoInstancesEachOwnAStoreOnTheSameFile)
{
    clearStoredToken();
    LarkhelmProcessor first, second;

    first.getSettings()->setValue ("token", secretToken);
    first.getSettings()->saveIfNeeded();

    EXPECT_NE (first.getSettings(), second.getSettings());
    EXPECT_EQ (first.getSettings()->getFile(), second.getSettings()->getFile());
    EXPECT_EQ (second.getSettings()->getValue ("token"), secretToken) << "loaded when first needed";
}

TEST (SettingsStore, ASettingsFileThatIsNotXmlLosesNothingStoredBefore)
{
    clearStoredToken();
    {
        LarkhelmProcessor processor;
        processor.getSettings()->setValue ("token", secretToken);
    }

    for (const auto& garbage : { juce::String ("not xml at all"), juce::String ("<PROPERTIES><VALUE name="), juce::String() })
    {
        settingsFile().replaceWithText (garbage);
        LarkhelmProcessor processor;
        EXPECT_EQ (processor.getSettings()->getValue ("token"), secretToken);
        processor.getSettings()->setValue ("after", "ok");
    }

    LarkhelmProcessor last;
    EXPECT_EQ (last.getSettings()->getValue ("after"), "ok");
}

TEST (SettingsStore, TokenGoesToTheSessionKeyring)
{
    if (! TokenVault::sessionBusAvailable())
    {
        if (keyringExpected())
            FAIL() << "the test command should have started a keyring";
        GTEST_SKIP() << "no D-Bus session in this run";
    }

    clearStoredToken();
    TokenVault vault (settingsFolder(), tokenKeyFile());

    ASSERT_EQ (vault.store (secretToken), TokenVault::Backend::secretService);
    EXPECT_FALSE (vault.getFallbackFile().exists());
    EXPECT_EQ (TokenVault (settingsFolder(), tokenKeyFile()).load(), secretToken);

    // Another settings folder (another user's home, say) does not see it.
    EXPECT_EQ (TokenVault (freshFolder ("elsewhere"), tokenKeyFile()).load(), juce::String());

    EXPECT_EQ (vault.store ({}), TokenVault::Backend::none);
    EXPECT_EQ (vault.load(), juce::String());
}

// Runs in a child process started without any D-Bus session; see the test below.
TEST (SettingsStoreWithoutSessionBus, FallbackFileIsPrivateAndEnciphered)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_FALLBACK_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of TokenFallsBackWithoutSessionBus";

    ASSERT_FALSE (TokenVault::sessionBusAvailable());

    const auto folder = freshFolder ("fallback-settings");
    const auto keyFile = freshFolder ("fallback-key").getChildFile ("token.key");
    TokenVault vault (folder, keyFile);

    ASSERT_EQ (vault.store (secretToken), TokenVault::Backend::encryptedFile);
    EXPECT_EQ (permissionsOf (vault.getFallbackFile()), 0600);
    EXPECT_EQ (permissionsOf (keyFile), 0600);
    EXPECT_FALSE (fileMentions (vault.getFallbackFile(), secretToken));
    EXPECT_FALSE (fileMentions (keyFile, secretToken));
    EXPECT_EQ (TokenVault (folder, keyFile).load(), secretToken);

    // Without its key the file reveals nothing.
    EXPECT_EQ (TokenVault (folder, freshFolder ("other-key").getChildFile ("token.key")).load(), juce::String());

    // Through the settings store as callers use it.
    clearStoredToken();
    {
        LarkhelmProcessor processor;
        processor.getSettings()->setValue ("token", secretToken);
    }
    EXPECT_FALSE (fileMentions (settingsFile(), secretToken));
    LarkhelmProcessor later;
    EXPECT_EQ (later.getSettings()->getValue ("token"), secretToken);
}

TEST (SettingsStore, TokenFallsBackWithoutSessionBus)
{
    const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_FALLBACK_CHILD=1",
                                      "SettingsStoreWithoutSessionBus.*", 60000);

    EXPECT_EQ (child.exitCode, 0u) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
    EXPECT_FALSE (child.output.contains (secretToken)) << "the token never shows in output";
}
