// What a render leaves in a fresh home folder with the XDG variables unset, so that the
// defaults decide: settings and token in ~/.config/larkhelm, pictures and clips in
// ~/.cache/larkhelm, the result in the desktop's "Larkhelm" (the home folder's, in a home
// without a desktop folder, where none is made), and nothing else of ours.
#include <gtest/gtest.h>

#include "editor/RenderRig.h"
#include "service/EnvironmentOverride.h"
#include "support/Alerts.h"
#include "support/ChildTest.h"
#include "support/SandboxHome.h"

using namespace larkhelm::test;

namespace
{
bool isOurs (const juce::String& entry, const juce::String& results)
{
    for (const auto& folder : { juce::String (".config/larkhelm"), juce::String (".cache/larkhelm"), results })
        if (entry == folder || entry.startsWith (folder + "/"))
            return true;

    // The folders above them; and GLib's own settings cache, which the keyring library
    // writes when it finds no settings service (none of ours, nor named after us).
    return entry == ".config" || entry == ".cache" || (entry == "Desktop" && results.startsWith ("Desktop/"))
        || entry == ".cache/dconf" || entry.startsWith (".cache/dconf/");
}

juce::String childRole()
{
    return juce::SystemStats::getEnvironmentVariable ("LARKHELM_FRESH_HOME_CHILD", {});
}
} // namespace

// Runs as a child: its sandbox home is fresh, and no session bus means the token's
// enciphered files are used too.
TEST (FreshHomeRender, LeavesNothingOutsideOurFolders)
{
    if (childRole() != "desktop" && childRole() != "no-desktop")
        GTEST_SKIP() << "runs only as the child of FolderLayout.ARenderInAFreshHome";

    const auto withDesktop = childRole() == "desktop";
    const auto home = sandboxHome();

    if (! withDesktop)
    {
        ASSERT_TRUE (home.getChildFile ("Desktop").deleteRecursively());
    }

    const EnvironmentOverride config ("XDG_CONFIG_HOME", std::nullopt);
    const EnvironmentOverride cache ("XDG_CACHE_HOME", std::nullopt);
    const EnvironmentOverride desktop ("XDG_DESKTOP_DIR", std::nullopt);
    const juce::String results (withDesktop ? "Desktop/Larkhelm" : "Larkhelm");
    ASSERT_EQ (entriesBelow (home), withDesktop ? juce::StringArray { "Desktop" } : juce::StringArray()) << "a fresh home";

    {
        RenderRig rig;
        rig.choose (writeTake ("Take 1.wav"), 0);
        rig.pressProcess();
        ASSERT_TRUE (rig.waitUntilIdle());
        EXPECT_TRUE (takeAlerts().isEmpty());
        EXPECT_EQ (rig.editor().resultFile.getParentDirectory(), home.getChildFile (results));
        EXPECT_TRUE (rig.editor().resultFile.existsAsFile());
        EXPECT_EQ (rig.editor().folderButton.getTooltip(), withDesktop ? juce::String ("Results go to ~/Desktop/Larkhelm")
                                                                       : juce::String ("Results go to ~/Larkhelm (there is no desktop folder)"));
    }

    const auto entries = entriesBelow (home);
    for (const auto& entry : entries)
        EXPECT_TRUE (isOurs (entry, results)) << "outside our folders: " << entry;

    EXPECT_EQ (home.getChildFile ("Desktop").exists(), withDesktop) << "no desktop folder made";

    // The folders were used, not merely left alone.
    EXPECT_TRUE (entries.contains (".config/larkhelm/.token")) << entries.joinIntoString (", ");
    EXPECT_TRUE (entries.contains (".config/larkhelm/token.key")) << entries.joinIntoString (", ");
    EXPECT_TRUE (entries.contains (".config/larkhelm/Larkhelm.settings")) << entries.joinIntoString (", ");
    EXPECT_FALSE (home.getChildFile (".cache/larkhelm").findChildFiles (juce::File::findFiles, true).isEmpty())
        << "the catalogue's pictures and clips are cached";
}

TEST (FolderLayout, ARenderInAFreshHome)
{
    for (const auto* role : { "desktop", "no-desktop" })
    {
        const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_FRESH_HOME_CHILD=" + juce::String (role),
                                          "FreshHomeRender.*", 120000);

        EXPECT_EQ (child.exitCode, 0u) << role << ": " << child.output;
        EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << role << ": " << child.output;
        EXPECT_FALSE (child.output.contains ("[  SKIPPED ]")) << role << ": " << child.output;
    }
}
