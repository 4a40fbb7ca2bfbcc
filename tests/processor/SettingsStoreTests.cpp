/*
 * Proves that a secret token survives restarts, damaged settings files, absent or locked keyrings
 * and competing processes without showing up in the plain settings file. Values go in through a
 * processor's settings or straight through the vault, and are read back by a later processor or a
 * newly built vault, so that an answer comes from storage and not from memory. Situations that
 * need another environment run in child processes: a parent test sets variables and a filter, and
 * the child tests skip themselves when their variable is absent. Tests that go through the
 * processor share one settings file and one stored token, so they clear both first; the vault's
 * own tests mostly use separate folders.
 */
#include <gtest/gtest.h>

#include "processor/LarkhelmProcessor.h"
#include "service/storage/SettingsStore.h"
#include "service/storage/TokenVault.h"
#include "support/ChildTest.h"
#include "support/RecordedBus.h"
#include "support/SandboxHome.h"
#include "support/StoredToken.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace larkhelm::test;

namespace
{
// Plain ASCII, so its bytes look the same in XML and in a raw file search. Tests add a prefix or
// suffix to tell an older or newer token apart, and a search for this text finds those variants
// too.
const juce::String secretToken { "lh-secret-7f3a9c1e5b" };

juce::File settingsFile()
{
    return larkhelm::settingsStoreOptions().getDefaultFile();
}

/** True when the text's UTF-8 bytes occur anywhere in the file, also past NUL bytes. */
bool fileMentions (const juce::File& file, const juce::String& text)
{
    // A file that cannot be read leaves the block empty and the answer false. A false result
    // therefore does not tell whether the file exists; tests pair it with a check that finds
    // something, or that looks at the file itself.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto* needle = text.toRawUTF8();
    const auto end = data + bytes.getSize();
    // The byte count leaves out the terminating NUL, so the text is also found in the middle of a
    // file.
    return std::search (data, end, needle, needle + text.getNumBytesAsUTF8()) != end;
}

// The permission bits alone, without the file type: a plain file's mode of 0100600 gives 0600. A
// missing file gives -1, which no expected mode equals, so a permission check also fails when the
// file was never written. Links are followed to their target.
int permissionsOf (const juce::File& file)
{
    struct stat info
    {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (int) (info.st_mode & 0777);
}

/** The processor's settings once they hold the stored token, which the store reads on a
    thread of its own.
*/
juce::PropertiesFile& readSettings (LarkhelmProcessor& processor)
{
    // Without this wait a test could ask for the token before the reading thread has delivered it
    // and see an empty string. Use the returned reference while a processor still keeps the store
    // alive.
    larkhelm::waitForStoredToken (*processor.getSettings());
    return *processor.getSettings();
}

/** Forgets whatever an earlier test stored. */
void clearStoredToken()
{
    // Storing an empty token is how the vault is told to remove one. Call this while no processor
    // exists, since a living store can write its values back when it goes.
    TokenVault (larkhelm::settingsFolder(), larkhelm::tokenKeyFile()).store ({});
    settingsFile().deleteFile();
}

/** True when this run is expected to reach a keyring (the test command starts one). */
bool keyringExpected()
{
    // Decides between failing and skipping when no session bus is found: with the variable at 1 a
    // missing bus is an error in the test setup, otherwise it is an ordinary machine without one.
    return juce::SystemStats::getEnvironmentVariable ("LARKHELM_EXPECT_KEYRING", {}) == "1";
}
} // namespace

TEST (SettingsStore, OptionsPlaceTheFileInTheUsersConfigFolder)
{
    const auto options = larkhelm::settingsStoreOptions();

    EXPECT_EQ (options.applicationName, "Larkhelm");
    EXPECT_EQ (options.filenameSuffix, "settings");
    // An absolute path, which getChildFile takes as it stands, so the folder does not end up below
    // a default one chosen by JUCE.
    EXPECT_EQ (options.folderName, sandboxHome().getChildFile (".config/larkhelm").getFullPathName());
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    // A change waits up to three seconds for the timed save. The tests below finish well before
    // that, so what they find on disk was written by the store's destruction or by an immediate
    // save.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.getDefaultFile(), sandboxHome().getChildFile (".config/larkhelm/Larkhelm.settings"));
}

TEST (SettingsStore, ValuesWrittenJustBeforeDestructionReachTheDisk)
{
    clearStoredToken();
    {
        // The inner scope ends the sole processor, and with it the shared store, before the file
        // is examined. A processor still alive at that point would leave the values in memory.
        LarkhelmProcessor processor;
        processor.getSettings()->setValue ("token", secretToken);
        processor.getSettings()->setValue ("Colour", "violet");
    }

    // Finding the ordinary value shows that the file was written at all, which gives the absence
    // of the token on the next line its meaning.
    EXPECT_TRUE (fileMentions (settingsFile(), "violet"));
    EXPECT_FALSE (fileMentions (settingsFile(), secretToken)) << "the token never lands in the plain file";

    LarkhelmProcessor later;
    // The token needs the wait because it comes from the vault; the colour below comes from the
    // settings file, which is loaded when the store is made.
    EXPECT_EQ (readSettings (later).getValue ("token"), secretToken);
    EXPECT_EQ (later.getSettings()->getValue ("Colour"), "violet");
    EXPECT_EQ (later.getSettings()->getValue ("colour"), juce::String()) << "keys are case-sensitive";
}

TEST (SettingsStore, APlainTokenInTheFileMovesToProtectedStorage)
{
    clearStoredToken();
    // The file is written by hand before any store exists, so nothing else has necessarily created
    // its folder yet.
    settingsFile().getParentDirectory().createDirectory();
    settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"token\" val=\""
                                    + secretToken + "\"/>\n"
                                                    "  <VALUE name=\"other\" val=\"kept\"/>\n</PROPERTIES>\n");
    {
        LarkhelmProcessor processor;
        // Deliberately asked without waiting: a token found in the file is usable straight away,
        // whatever the vault later answers.
        EXPECT_EQ (processor.getSettings()->getValue ("token"), secretToken) << "known before the keyring is read";
        // The processor is still alive here, so the removal cannot be the work of the save at
        // destruction.
        EXPECT_FALSE (fileMentions (settingsFile(), secretToken)) << "removed from the file at once";
        // The vault was cleared at the start, so its late answer may be that there is no token.
        // That answer must not overwrite the token taken from the file.
        EXPECT_EQ (readSettings (processor).getValue ("token"), secretToken) << "the keyring's older value does not win";
    }

    EXPECT_FALSE (fileMentions (settingsFile(), secretToken));
    // Taking the token out rewrites the file, and the unrelated entry has to come through that
    // rewrite.
    EXPECT_TRUE (fileMentions (settingsFile(), "kept"));

    LarkhelmProcessor later;
    EXPECT_EQ (readSettings (later).getValue ("token"), secretToken);
}

TEST (SettingsStore, TheInstancesOfAProcessShareOneStoreUntilTheLastGoes)
{
    clearStoredToken();
    auto first = std::make_unique<LarkhelmProcessor>();
    auto second = std::make_unique<LarkhelmProcessor>();

    // Compares the stores' identity, not their contents: both processors must hand out the same
    // object, or two stores would overwrite each other's file.
    EXPECT_EQ (first->getSettings(), second->getSettings());
    first->getSettings()->setValue ("token", secretToken);
    EXPECT_EQ (second->getSettings()->getValue ("token"), secretToken) << "the same store, at once";

    // The store outlives the first instance, with what was set on it.
    first.reset();
    EXPECT_EQ (second->getSettings()->getValue ("token"), secretToken);

    // With the last instance it is saved and its token stored; a new one reads it back.
    second.reset();
    LarkhelmProcessor later;
    EXPECT_EQ (later.getSettings()->getValue ("token"), juce::String()) << "a new store, not yet read";
    // An empty token alone is ambiguous, as it can mean none stored or not yet read. This query
    // separates the two, turning from false to true across the wait below.
    EXPECT_FALSE (larkhelm::knowsStoredToken (*later.getSettings()));
    EXPECT_EQ (readSettings (later).getValue ("token"), secretToken);
    EXPECT_TRUE (larkhelm::knowsStoredToken (*later.getSettings()));
}

TEST (SettingsStore, ASettingsFileThatIsNotXmlLosesNothingStoredBefore)
{
    clearStoredToken();
    {
        LarkhelmProcessor processor;
        processor.getSettings()->setValue ("token", secretToken);
    }

    // Three kinds of damage: text that is no XML, XML cut off inside a tag, and an empty file. The
    // token was stored once before the loop and must be found in each round, since it does not
    // depend on this file.
    for (const auto& garbage : { juce::String ("not xml at all"), juce::String ("<PROPERTIES><VALUE name="), juce::String() })
    {
        settingsFile().replaceWithText (garbage);
        LarkhelmProcessor processor;
        EXPECT_EQ (readSettings (processor).getValue ("token"), secretToken);
        // Makes the store write over the damaged file when the processor goes, showing that a bad
        // file does not block later saves.
        processor.getSettings()->setValue ("after", "ok");
    }

    LarkhelmProcessor last;
    // Shows the save of the last round, which started from the empty file; the earlier rounds'
    // files were overwritten by the next piece of garbage.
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
    TokenVault vault (larkhelm::settingsFolder(), larkhelm::tokenKeyFile());

    // The returned backend tells where the token went. Asserted, because the checks after it mean
    // nothing if the vault fell back to a file.
    ASSERT_EQ (vault.store (secretToken), TokenVault::Backend::secretService);
    EXPECT_FALSE (vault.getFallbackFile().exists());
    // readBack turns a load into text: the token itself, or "(none)", "(refused)" or
    // "(unreachable)". Keeping these three apart matters, because just the first of them says that
    // there is no token.
    EXPECT_EQ (readBack (TokenVault (larkhelm::settingsFolder(), larkhelm::tokenKeyFile()).load()), secretToken);

    // Another settings folder (another user's home, say) does not see it.
    EXPECT_EQ (readBack (TokenVault (freshFolder ("elsewhere"), larkhelm::tokenKeyFile()).load()), "(none)");

    EXPECT_EQ (vault.store ({}), TokenVault::Backend::none);
    EXPECT_EQ (readBack (vault.load()), "(none)");
}

// Runs in a child process started without any D-Bus session; see the test below.
TEST (SettingsStoreWithoutSessionBus, FallbackFileIsPrivateAndEnciphered)
{
    // In an ordinary run a session bus may be present and the fallback would not be taken, so the
    // test waits for the parent that strips the bus from the environment.
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_FALLBACK_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of TokenFallsBackWithoutSessionBus";

    ASSERT_FALSE (TokenVault::sessionBusAvailable());

    const auto folder = freshFolder ("fallback-settings");
    // The key lives outside the settings folder, so a copy of that folder alone does not carry
    // what is needed to decipher the token.
    const auto keyFile = freshFolder ("fallback-key").getChildFile ("token.key");
    TokenVault vault (folder, keyFile);

    ASSERT_EQ (vault.store (secretToken), TokenVault::Backend::encryptedFile);
    EXPECT_EQ (permissionsOf (vault.getFallbackFile()), 0600);
    EXPECT_EQ (permissionsOf (keyFile), 0600);
    EXPECT_FALSE (fileMentions (vault.getFallbackFile(), secretToken));
    EXPECT_FALSE (fileMentions (keyFile, secretToken));
    // A second vault with the same two paths has to work from the files alone, which shows that
    // the key was really saved and not just held by the first vault.
    EXPECT_EQ (readBack (TokenVault (folder, keyFile).load()), secretToken);

    // Without its key the file reveals nothing.
    EXPECT_EQ (readBack (TokenVault (folder, freshFolder ("other-key").getChildFile ("token.key")).load()), "(refused)");

    // With no file copy there is no answer at all: a keyring of another session may hold one.
    EXPECT_EQ (readBack (TokenVault (freshFolder ("nothing-here"), keyFile).load()), "(unreachable)");

    // Through the settings store as callers use it.
    clearStoredToken();
    {
        LarkhelmProcessor processor;
        processor.getSettings()->setValue ("token", secretToken);
    }
    // The file fallback must not turn into a plain one: without a keyring the settings file still
    // stays free of the token.
    EXPECT_FALSE (fileMentions (settingsFile(), secretToken));
    LarkhelmProcessor later;
    EXPECT_EQ (readSettings (later).getValue ("token"), secretToken);
}

// Runs in a child process without a D-Bus session; see TokenFallsBackWithoutSessionBus.
TEST (SettingsStoreWithoutSessionBus, FilesOpenToOthersOrNotPlainFilesAreRefused)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_FALLBACK_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of TokenFallsBackWithoutSessionBus";

    ASSERT_FALSE (TokenVault::sessionBusAvailable());

    enum class Which
    {
        key,
        token
    };

    // One way to make a stored pair of files unacceptable. The text names the case in failure
    // messages, the enum picks the file to alter, and the function returns false if the alteration
    // could not be made.
    struct Case
    {
        const char* what;
        Which which;
        std::function<bool (const juce::File&)> spoil;
    };

    // Builds a function that sets a fixed mode, so that a table row can state the mode as a
    // number.
    const auto setMode = [] (int mode) { return [mode] (const juce::File& f) { return ::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode) == 0; }; };
    // Owner, mode and contents stay those of the original file, so a refusal can only be due to
    // the link.
    const auto toLink = [] (const juce::File& f) {
        // The same bytes, reached through a symbolic link.
        const auto real = f.getSiblingFile (f.getFileName() + ".real");
        // The move has to come first, since the link takes over the name that the move sets free.
        return f.moveFileTo (real) && ::symlink (real.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0;
    };

    // Any bit for group or others is tried in turn, not just reading by all: 0640 opens the file
    // to the group, 0604 to others, and 0610 gives the group no more than the execute bit, yet is
    // refused as well.
    std::vector<Case> cases {
        { "key 0640", Which::key, setMode (0640) },
        { "key 0604", Which::key, setMode (0604) },
        { "key 0610", Which::key, setMode (0610) },
        { "token 0604", Which::token, setMode (0604) },
        { "token 0640", Which::token, setMode (0640) },
        { "key through a link", Which::key, toLink },
        { "token through a link", Which::token, toLink },
    };

    if (::geteuid() == 0)
    {
        // Only root can give a file away; elsewhere this case cannot be set up.
        const auto giveAway = [] (const juce::File& f) { return ::chown (f.getFullPathName().toRawUTF8(), 65534, 65534) == 0; };
        // The mode stays as it was and root can read the file regardless, so the refusal has to
        // come from a check of the owner.
        cases.push_back ({ "key of another user", Which::key, giveAway });
        cases.push_back ({ "token of another user", Which::token, giveAway });
    }

    for (const auto& c : cases)
    {
        const auto folder = freshFolder ("loose-settings");
        const auto keyFile = freshFolder ("loose-key").getChildFile ("token.key");
        TokenVault vault (folder, keyFile);

        ASSERT_EQ (vault.store (secretToken), TokenVault::Backend::encryptedFile) << c.what;
        // The pair must read back before it is altered; otherwise the refusal below could have
        // another cause.
        ASSERT_EQ (readBack (vault.load()), secretToken) << c.what;

        // Asserted, so that a change that did not take effect ends the test here and is not
        // mistaken for a file that was accepted.
        ASSERT_TRUE (c.spoil (c.which == Which::key ? keyFile : vault.getFallbackFile())) << c.what;
        EXPECT_EQ (readBack (TokenVault (folder, keyFile).load()), "(refused)") << c.what << " cannot be used";

        // A new token replaces what was refused, with private files again.
        ASSERT_EQ (vault.store (secretToken + "-new"), TokenVault::Backend::encryptedFile) << c.what;
        // The token differs from the first one, so reading it back proves that a new file was
        // written and not the old one accepted again.
        EXPECT_EQ (readBack (TokenVault (folder, keyFile).load()), secretToken + "-new") << c.what;
        EXPECT_EQ (permissionsOf (keyFile), 0600) << c.what;
        EXPECT_EQ (permissionsOf (vault.getFallbackFile()), 0600) << c.what;
    }
}

TEST (SettingsStoreWithoutSessionBus, ARemovalWithoutTheKeyringIsNotUndoneByIt)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_FALLBACK_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of TokenFallsBackWithoutSessionBus";

    const auto folder = freshFolder ("removed-settings");
    const auto keyFile = freshFolder ("removed-key").getChildFile ("token.key");
    TokenVault vault (folder, keyFile);

    ASSERT_EQ (vault.store (secretToken), TokenVault::Backend::encryptedFile);
    // No backend holds a token after a removal, so the answer is none even though a file is left
    // behind.
    EXPECT_EQ (vault.store ({}), TokenVault::Backend::none);

    // The file copy stays, standing for the removal, so that a keyring holding an older
    // token cannot bring it back later; it holds nothing of the token.
    EXPECT_TRUE (vault.getFallbackFile().existsAsFile());
    EXPECT_FALSE (fileMentions (vault.getFallbackFile(), secretToken));
    EXPECT_EQ (permissionsOf (vault.getFallbackFile()), 0600);
    // Compare a folder that has no file copy, which reads as "(unreachable)" without a bus. The
    // file left here turns that into a definite "(none)".
    EXPECT_EQ (readBack (TokenVault (folder, keyFile).load()), "(none)");
}

TEST (SettingsStore, TokenFallsBackWithoutSessionBus)
{
    // Both variables have to go: a session bus can also be found through its socket in the runtime
    // directory, not just through its address.
    const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_FALLBACK_CHILD=1",
                                      "SettingsStoreWithoutSessionBus.*", 60000);

    EXPECT_EQ (child.exitCode, 0u) << child.output;
    // Skipped tests also exit with 0, so the exit code alone would not show that they ran. The
    // number has to follow the tests in that suite: adding one there means raising it here.
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 3 tests")) << child.output;
    EXPECT_FALSE (child.output.contains ("[  SKIPPED ]")) << child.output;
    EXPECT_FALSE (child.output.contains (secretToken)) << "the token never shows in output";
}

TEST (SettingsStore, AFileCopyIsNewerThanTheKeyringAndMovesIntoIt)
{
    if (! TokenVault::sessionBusAvailable())
    {
        if (keyringExpected())
            FAIL() << "the test command should have started a keyring";
        GTEST_SKIP() << "no D-Bus session in this run";
    }

    const auto folder = freshFolder ("both-settings");
    const auto keyFile = folder.getSiblingFile ("both-key").getChildFile ("token.key");
    // Puts the older token into the keyring first, so that a wrong choice between the two copies
    // shows up as the "older-" text.
    ASSERT_EQ (TokenVault (folder, keyFile).store ("older-" + secretToken), TokenVault::Backend::secretService);

    // Meanwhile a run without a session bus stores a newer token in the file, and
    // another removes it; the keyring never heard of either.
    for (const auto& newer : { secretToken, juce::String() })
    {
        // The first round replaces "older-" with the token; the second stores an empty string
        // while the keyring holds that token from round one. An empty value is passed as a quoted
        // empty string, which the child takes as a removal.
        const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_STORE_CHILD=1"
                                          " LARKHELM_STORE_FOLDER="
                                              + folder.getFullPathName().quoted()
                                              + " LARKHELM_STORE_KEY=" + keyFile.getFullPathName().quoted()
                                              + " LARKHELM_STORE_TOKEN=" + newer.quoted(),
                                          "TokenStoreChild.*", 60000);
        ASSERT_EQ (child.exitCode, 0u) << child.output;
        ASSERT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
        // Looks at the file without loading, because the load below is what moves it into the
        // keyring and deletes it.
        ASSERT_TRUE (TokenVault (folder, keyFile).getFallbackFile().existsAsFile());

        EXPECT_EQ (readBack (TokenVault (folder, keyFile).load()), newer.isEmpty() ? juce::String ("(none)") : newer);
        EXPECT_FALSE (TokenVault (folder, keyFile).getFallbackFile().exists()) << "moved into the keyring";
        // With the file gone, this second load can only be answered by the keyring, so it shows
        // that the move carried over the new token, or its removal.
        EXPECT_EQ (readBack (TokenVault (folder, keyFile).load()), newer.isEmpty() ? juce::String ("(none)") : newer) << "from the keyring now";
    }
}

// Runs on a bus of its own whose keyring the test below starts; see there.
TEST (TokenVaultChild, ALockedKeyringIsNoAnswer)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_LOCKED_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of SettingsStore.ALockedKeyringIsNotAnEmptyOne";

    const auto folder = freshFolder ("locked-settings");
    const auto keyFile = freshFolder ("locked-key").getChildFile ("token.key");
    ASSERT_EQ (TokenVault (folder, keyFile).store (secretToken), TokenVault::Backend::secretService);
    // Shows the keyring answering while it is unlocked, so that the change further down is down to
    // the lock.
    ASSERT_EQ (readBack (TokenVault (folder, keyFile).load()), secretToken);

    juce::ChildProcess lock;
    ASSERT_TRUE (lock.start (juce::StringArray { "gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                                                 "--object-path", "/org/freedesktop/secrets",
                                                 "--method", "org.freedesktop.Secret.Service.Lock",
                                                 "['/org/freedesktop/secrets/aliases/default']" }));
    // Reading the output to its end waits for the command to finish writing, so the exit code is
    // asked for afterwards and the lock is in place before the next load.
    const auto answer = lock.readAllProcessOutput();
    ASSERT_EQ (lock.getExitCode(), 0u) << answer;

    // Its unlock cannot be shown here, as when the user cancels it.
    EXPECT_EQ (readBack (TokenVault (folder, keyFile).load()), "(unreachable)");
    // The lock matters just for entries that exist: this folder never had one, so the vault can
    // still say that there is none.
    EXPECT_EQ (readBack (TokenVault (freshFolder ("never-stored"), keyFile).load()), "(none)") << "nothing locked away there";
}

TEST (SettingsStore, ALockedKeyringIsNotAnEmptyOne)
{
    const auto folder = freshFolder ("locked-keyring");
    // A bus and keyring of its own, so that locking does not touch the keyring the other tests
    // use. Both must be up before the child starts and stay until it has finished.
    RecordedBus bus (folder);
    ASSERT_TRUE (bus.ready) << "dbus-daemon on " << bus.address;
    ASSERT_GT (bus.startKeyring (folder.getChildFile ("keyring-home")), 0) << "gnome-keyring-daemon on " << bus.address;

    // The runtime directory is removed so that the child cannot reach the outer session through
    // it; the address given here is the one it should use.
    const auto child = runChildTests ("env -u XDG_RUNTIME_DIR LARKHELM_LOCKED_CHILD=1 DBUS_SESSION_BUS_ADDRESS=" + bus.address.quoted ('\''),
                                      "TokenVaultChild.*", 60000);
    EXPECT_EQ (child.exitCode, 0u) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
}

// Stores one token as told by the environment; started by the tests around it.
TEST (TokenStoreChild, StoresTheTokenItIsGiven)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_STORE_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as a child of other tests";

    const auto env = [] (const char* name) { return juce::SystemStats::getEnvironmentVariable (name, {}); };
    TokenVault vault (juce::File (env ("LARKHELM_STORE_FOLDER")), juce::File (env ("LARKHELM_STORE_KEY")));
    const auto token = env ("LARKHELM_STORE_TOKEN");
    // A removal reports none although it leaves a file behind; the parent test checks for that
    // file itself.
    const auto expected = token.isEmpty() ? TokenVault::Backend::none : TokenVault::Backend::encryptedFile;

    EXPECT_EQ (vault.store (token), expected);
}

// One side of TwoProcessesStoringAtOnceLeaveATokenThatReadsBack.
TEST (TokenRaceChild, StoresInStepWithTheOtherProcess)
{
    const auto race = juce::SystemStats::getEnvironmentVariable ("LARKHELM_RACE_FOLDER", {});
    const auto side = juce::SystemStats::getEnvironmentVariable ("LARKHELM_RACE_SIDE", {});

    if (race.isEmpty())
        GTEST_SKIP() << "runs only as a child of TwoProcessesStoringAtOnceLeaveATokenThatReadsBack";

    const auto other = side == "a" ? "b" : "a";

    // The parent walks the same 40 round folders afterwards, so the two counts must stay equal.
    for (int round = 0; round < 40; ++round)
    {
        const auto roundFolder = juce::File (race).getChildFile ("round-" + juce::String (round));
        // Whichever process arrives first creates the folder; for the other it is already there.
        roundFolder.createDirectory();

        // Both processes start each round together, with no key and no token yet.
        roundFolder.getChildFile ("ready-" + side).create();
        // The counter is unsigned, so the difference below stays right even if it wraps round to
        // zero during the wait.
        const auto start = juce::Time::getMillisecondCounter();
        while (! roundFolder.getChildFile (juce::String ("ready-") + other).exists())
        {
            ASSERT_LT (juce::Time::getMillisecondCounter() - start, 20000u) << "the other process never came";
            // Yields instead of sleeping, so that both sides leave the wait within a short time of
            // each other and their stores really overlap.
            std::this_thread::yield();
        }

        TokenVault vault (roundFolder.getChildFile ("settings"), roundFolder.getChildFile ("key/token.key"));
        // Side and round are part of the token, for example "-a7", so the parent can tell whose
        // token survived and that it belongs to this round.
        EXPECT_EQ (vault.store (secretToken + "-" + side + juce::String (round)), TokenVault::Backend::encryptedFile)
            << "round " << round;
    }
}

TEST (SettingsStore, TwoProcessesStoringAtOnceLeaveATokenThatReadsBack)
{
    const auto race = freshFolder ("race");
    const char* names[] = { "a", "b" };
    // Both children are started before either is waited for. Finishing one first would leave it
    // waiting for a partner that had not been started.
    std::unique_ptr<ChildProgram> sides[2];

    // Both run at once; each one's output is read while it runs.
    for (int i = 0; i < 2; ++i)
        sides[i] = startChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_RACE_FOLDER=" + race.getFullPathName().quoted()
                                        + " LARKHELM_RACE_SIDE=" + names[i],
                                    "TokenRaceChild.*");

    for (auto& side : sides)
    {
        const auto run = finishChildTests (*side, 60000);
        EXPECT_EQ (run.exitCode, 0u) << run.output;
        EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
    }

    for (int round = 0; round < 40; ++round)
    {
        const auto roundFolder = race.getChildFile ("round-" + juce::String (round));
        const auto keyFile = roundFolder.getChildFile ("key/token.key");
        const TokenVault vault (roundFolder.getChildFile ("settings"), keyFile);

        // The file checks come before the load: where this process has a session bus, loading
        // moves the file copy into the keyring and would take away what is being checked.
        EXPECT_EQ (permissionsOf (keyFile), 0600) << "round " << round;
        EXPECT_EQ (permissionsOf (vault.getFallbackFile()), 0600) << "round " << round;

        // Each writer's temporary files are gone.
        EXPECT_EQ (keyFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "round " << round;
        // Searches by name, unlike the exact count for the key's folder, so other files beside the
        // token do not matter here.
        EXPECT_EQ (vault.getFallbackFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*tmp*"), 0)
            << "round " << round;

        const auto loaded = readBack (TokenVault (roundFolder.getChildFile ("settings"), keyFile).load());
        const auto tokenOf = [&] (const char* side) { return secretToken + "-" + side + juce::String (round); };
        // Either side may win, but key and token file must belong together. A token enciphered
        // with one process's key beside a key written by the other could not be read back as
        // either value.
        EXPECT_TRUE (loaded == tokenOf ("a") || loaded == tokenOf ("b")) << "round " << round << " read back nothing";
    }
}
