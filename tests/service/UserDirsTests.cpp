/*
 * Checks where results and takes are put, in two stages. The first hands text straight to the
 * parser that finds the desktop line, with the home path passed in and no file read. The second
 * builds a home folder for each case, sets the environment to match, asks for the result folder,
 * then creates a result and a take and compares the full listing of that home with what should
 * exist.
 */
#include <gtest/gtest.h>

#include "service/EnvironmentOverride.h"
#include "service/storage/ResultFile.h"
#include "service/storage/TakeFile.h"
#include "service/storage/UserDirs.h"
#include "support/SandboxHome.h"

#include <functional>
#include <optional>

using namespace larkhelm::test;

TEST (UserDirs, TheDesktopLineIsReadAsAShellSourcingTheFileReadsIt)
{
    const juce::File home ("/home/someone");

    struct Case
    {
        const char* text;
        std::optional<juce::String> desktop;
    };

    // The last usable line wins: One then Two gives Two, but a relative path after Kept is passed
    // over and Kept stands. $HOME has to be followed by a slash or the closing quote, so $HOMEWARD
    // is refused. A backslash is dropped before a quote, backslash, dollar or backtick and stays
    // in /a\b. Unquoted text, spaces around the equals sign and a missing closing quote give no
    // value.
    const Case cases[] {
        { "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/someone/Desktop" },
        { "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_MUSIC_DIR=\"$HOME/Musique\"\n", "/home/someone/Bureau" },
        { "XDG_DESKTOP_DIR=\"$HOME\"", "/home/someone" },
        { "XDG_DESKTOP_DIR=\"$HOME/\"", "/home/someone" },
        { "XDG_DESKTOP_DIR=\"/srv/desks/someone\"", "/srv/desks/someone" },
        { "   \tXDG_DESKTOP_DIR=\"$HOME/Indented\"", "/home/someone/Indented" },
        { "XDG_DESKTOP_DIR=\"$HOME/Desk top\" # a comment after it", "/home/someone/Desk top" },
        { "XDG_DESKTOP_DIR=\"$HOME/Windows\"\r\n", "/home/someone/Windows" },
        { "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\\\ \\$5 \\`x\\`\"", "/home/someone/My \"Desk\" \\ $5 `x`" },
        { "XDG_DESKTOP_DIR=\"/a\\b\"", "/a\\b" },
        { "XDG_DESKTOP_DIR=\"$HOME/One\"\nXDG_DESKTOP_DIR=\"$HOME/Two\"", "/home/someone/Two" },
        { "XDG_DESKTOP_DIR=\"$HOME/Kept\"\nXDG_DESKTOP_DIR=\"relative\"", "/home/someone/Kept" },
        { "", std::nullopt },
        { "# XDG_DESKTOP_DIR=\"$HOME/Commented\"", std::nullopt },
        { "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", std::nullopt },
        { "XDG_DESKTOP_DIR_OLD=\"$HOME/Old\"", std::nullopt },
        { "XDG_DESKTOP_DIR=\"Desktop\"", std::nullopt },
        { "XDG_DESKTOP_DIR=$HOME/Unquoted", std::nullopt },
        { "XDG_DESKTOP_DIR = \"$HOME/Spaced\"", std::nullopt },
        { "XDG_DESKTOP_DIR=\"$HOMEWARD/x\"", std::nullopt },
        { "XDG_DESKTOP_DIR=\"${HOME}/Braced\"", std::nullopt },
        { "XDG_DESKTOP_DIR=\"$HOME/Unterminated", std::nullopt },
    };

    for (const auto& c : cases)
    {
        const auto found = larkhelm::desktopFromUserDirs (juce::String::fromUTF8 (c.text), home);
        // A path that was found starts with a slash, so the text for no result cannot equal one.
        const auto shown = found.has_value() ? found->getFullPathName() : juce::String ("(none)");
        EXPECT_EQ (shown, c.desktop.value_or ("(none)")) << c.text;
    }
}

namespace
{
/** A home of the test's own, with the variables that decide the desktop set as given. */
struct DesktopSetting
{
    const char* what;
    const char* userDirsLine;       // written into $XDG_CONFIG_HOME/user-dirs.dirs, unless empty
    const char* environmentDesktop; // XDG_DESKTOP_DIR below home, or unset when empty
    // Made before the code under test runs. A desktop that a case names but does not list here
    // stands for one that is missing.
    juce::StringArray foldersInHome;
    juce::String expectedResults; // below home
    juce::String expectedText;
};
} // namespace

TEST (ResultFolder, FollowsTheUserDirsRulesAndMakesNoDesktop)
{
    // The file is asked first, then the variable, then ~/Desktop. The first to name a desktop
    // settles it: when Gone does not exist, results go to the home folder although ~/Desktop is
    // there. A desktop that is the home folder and a missing one give the same path, and only the
    // text tells them apart.
    const DesktopSetting cases[] {
        { "the file in XDG_CONFIG_HOME names the desktop, over the environment's",
          "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"",
          "Desktop",
          { "Schreibtisch", "Desktop" },
          "Schreibtisch/Larkhelm",
          "Results go to ~/Schreibtisch/Larkhelm" },
        { "no file: the environment's desktop",
          "",
          "Elsewhere",
          { "Elsewhere", "Desktop" },
          "Elsewhere/Larkhelm",
          "Results go to ~/Elsewhere/Larkhelm" },
        { "no file, no variable: ~/Desktop",
          "",
          "",
          { "Desktop" },
          "Desktop/Larkhelm",
          "Results go to ~/Desktop/Larkhelm" },
        { "the desktop is the home folder",
          "XDG_DESKTOP_DIR=\"$HOME\"",
          "",
          { "Desktop" },
          "Larkhelm",
          "Results go to ~/Larkhelm" },
        { "no desktop folder at all",
          "",
          "",
          {},
          "Larkhelm",
          "Results go to ~/Larkhelm (there is no desktop folder)" },
        { "the named desktop is gone",
          "XDG_DESKTOP_DIR=\"$HOME/Gone\"",
          "",
          { "Desktop" },
          "Larkhelm",
          "Results go to ~/Larkhelm (there is no desktop folder)" },
    };

    for (const auto& c : cases)
    {
        const auto root = freshFolder ("desktop-rules");
        const auto home = root.getChildFile ("home");
        // Left uncreated when the case has no line, so XDG_CONFIG_HOME then leads to no
        // user-dirs.dirs.
        const auto config = root.getChildFile ("config");
        ASSERT_TRUE (home.createDirectory().wasOk());

        for (const auto& folder : c.foldersInHome)
            ASSERT_TRUE (home.getChildFile (folder).createDirectory().wasOk());

        if (juce::String (c.userDirsLine).isNotEmpty())
        {
            ASSERT_TRUE (config.createDirectory().wasOk());
            ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText ("# written by xdg-user-dirs-update\n" + juce::String (c.userDirsLine) + "\n"));
        }

        // ~/.config is left empty: a file there would be read only when XDG_CONFIG_HOME is unset.
        const EnvironmentOverride homeVariable ("HOME", home.getFullPathName());
        // The overrides are named objects so that they last to the end of the pass; unnamed ones
        // would be destroyed before resultFolder is called.
        const EnvironmentOverride configVariable ("XDG_CONFIG_HOME", config.getFullPathName());
        // Removing the variable keeps the desktop of the session that runs the tests out of the
        // case.
        const EnvironmentOverride desktopVariable ("XDG_DESKTOP_DIR", juce::String (c.environmentDesktop).isEmpty()
                                                                          ? std::nullopt
                                                                          : std::optional<juce::String> (home.getChildFile (c.environmentDesktop).getFullPathName()));

        EXPECT_EQ (larkhelm::resultFolder().getFullPathName(), home.getChildFile (c.expectedResults).getFullPathName()) << c.what;
        EXPECT_EQ (larkhelm::describeResultFolder(), c.expectedText) << c.what;

        // A result and a take go there, and no folder of the desktop's is made for them.
        const auto result = std::optional<juce::File> (larkhelm::chooseResultTarget (juce::File ("/music/Take 1.wav"), "Tenor"));
        // The test makes no Larkhelm folder where one is expected, so this write can succeed only
        // if choosing the target has created it.
        ASSERT_TRUE (result->replaceWithText ("RIFF")) << c.what << ": the result's folder takes a file";
        EXPECT_EQ (result->getParentDirectory().getFullPathName(), home.getChildFile (c.expectedResults).getFullPathName()) << c.what;
        // Months count from 0, so this is 2 January 2027 at 08:00.
        const auto take = larkhelm::reserveTakeFile (juce::Time (2027, 0, 2, 8, 0));
        ASSERT_TRUE (take.has_value()) << c.what;
        EXPECT_EQ (take->getParentDirectory().getFullPathName(), home.getChildFile (c.expectedResults).getChildFile ("Takes").getFullPathName()) << c.what;

        auto expectedEntries = c.foldersInHome;
        // Adds the result folder and each parent up to home: Schreibtisch/Larkhelm, then
        // Schreibtisch, which is listed already. The walk ends because each expected folder lies
        // below home.
        for (auto folder = home.getChildFile (c.expectedResults); folder != home; folder = folder.getParentDirectory())
            expectedEntries.addIfNotAlreadyThere (folder.getRelativePathFrom (home));

        expectedEntries.add (result->getRelativePathFrom (home));
        expectedEntries.add (take->getParentDirectory().getRelativePathFrom (home));
        // The test does not write the take itself, so finding it in the listing shows that
        // reserving creates the file.
        expectedEntries.add (take->getRelativePathFrom (home));
        expectedEntries.sort (false);
        // The lists must match entry for entry, so a Desktop folder made along the way would fail
        // the case as one entry too many.
        EXPECT_EQ (entriesBelow (home), expectedEntries) << c.what << ": " << entriesBelow (home).joinIntoString (", ");
    }
}
