/*
 * Checks how a result's file name is built from the input and the artist, and where the file is
 * then placed. A table covers the pure naming, which touches no disk. The two target tests work on
 * the real result folder inside the sandbox home, so each clears it first and removes it again at
 * the end.
 */
#include <gtest/gtest.h>

#include "service/ResultFile.h"
#include "support/SandboxHome.h"

namespace
{
struct NameCase
{
    const char* input;
    const char* artist;
    const char* expected;
};

// Empty on purpose: it only ties the table's row type to the tests, as TEST_P requires.
class ResultName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (ResultName, KeepsTheWholeNamesAndDropsSeparators)
{
    const auto& c = GetParam();
    // Only a path is built, so the folder need not exist. The UTF-8 wrapper is needed for names
    // such as "chœur", which JUCE would otherwise not decode from a plain char pointer.
    const auto input = juce::File ("/music/takes").getChildFile (juce::CharPointer_UTF8 (c.input));
    EXPECT_EQ (resultFileName (input, juce::CharPointer_UTF8 (c.artist)), juce::String (juce::CharPointer_UTF8 (c.expected)));
}

// Only the last extension goes, so "a.b.mp3" keeps "a.b". Slashes, backslashes and colons are
// dropped from the artist while dots stay: "../../../etc/passwd" leaves six dots and "etcpasswd",
// which can no longer climb out of a folder.
INSTANTIATE_TEST_SUITE_P (Table, ResultName,
                          ::testing::Values (NameCase { "Take 1.mp3", "Tenor", "Take 1 (Tenor).wav" },
                                             NameCase { "a.b.mp3", "Tenor", "a.b (Tenor).wav" },
                                             NameCase { "take.wav", "St. Cecilia", "take (St. Cecilia).wav" },
                                             NameCase { "take.wav", "AC/DC", "take (ACDC).wav" },
                                             NameCase { "take.wav", "..\\..\\up", "take (....up).wav" },
                                             NameCase { "take.wav", "C:\\Voices", "take (CVoices).wav" },
                                             NameCase { "take.aiff", "../../../etc/passwd", "take (......etcpasswd).wav" },
                                             NameCase { "noextension", "Tenor", "noextension (Tenor).wav" },
                                             NameCase { "chœur.wav", "Émile", "chœur (Émile).wav" }));

TEST (ResultTarget, LiesDirectlyInTheDesktopFolderAndNeverOverwrites)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("Larkhelm");
    EXPECT_EQ (resultFolder(), folder);
    // Must hold before the deletion below, which would otherwise empty a folder on the user's own
    // desktop.
    ASSERT_TRUE (folder.isAChildOf (larkhelm::test::sandboxHome()));
    folder.deleteRecursively();

    const juce::File input ("/music/Take 1.mp3");

    // "Ten/or" loses its slash and gives the same name as "Tenor", which sets up the clash for the
    // second call.
    const auto first = chooseResultTarget (input, "Ten/or");
    EXPECT_TRUE (folder.isDirectory()) << "a missing result folder is created";
    EXPECT_EQ (first, folder.getChildFile ("Take 1 (Tenor).wav"));

    ASSERT_TRUE (first.replaceWithText ("earlier result"));
    // The plain name is taken by now, so another one in the same folder is chosen. Choosing does
    // not create the file.
    const auto second = chooseResultTarget (input, "Tenor");
    EXPECT_EQ (second.getParentDirectory(), folder);
    EXPECT_NE (second, first);
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (first.loadFileAsString(), "earlier result");

    folder.deleteRecursively();
}

TEST (ResultTarget, APlainFileInPlaceOfTheFolderIsLeftAlone)
{
    const auto folder = resultFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    // A path is returned even though the folder cannot be made; the failure shows only when the
    // file is opened for writing.
    const auto target = chooseResultTarget (juce::File ("/music/Take 1.mp3"), "Tenor");
    EXPECT_TRUE (folder.existsAsFile());
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
    EXPECT_EQ (target.getParentDirectory(), folder);
    EXPECT_EQ (target.createOutputStream(), nullptr) << "nothing can be written beneath a plain file";

    folder.deleteFile();
}
} // namespace
