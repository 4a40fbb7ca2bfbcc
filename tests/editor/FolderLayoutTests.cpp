// What a render leaves in a fresh home folder with the XDG variables unset, so that the
// defaults decide: settings and token in ~/.config/larkhelm, pictures and clips in
// ~/.cache/larkhelm, the result in the desktop's "Larkhelm", and nothing else of ours.
#include <gtest/gtest.h>

#include "editor/RenderRig.h"
#include "service/EnvironmentOverride.h"
#include "support/Alerts.h"
#include "support/ChildTest.h"
#include "support/SandboxHome.h"

using namespace larkhelm::test;

namespace
{
bool isOurs (const juce::String& entry)
{
    for (const juce::String folder : { ".config/larkhelm", ".cache/larkhelm", "Desktop/Larkhelm" })
        if (entry == folder || entry.startsWith (folder + "/"))
            return true;

    // The folders above them; and GLib's own settings cache, which the keyring library
    // writes when it finds no settings service (none of ours, nor named after us).
    return entry == ".config" || entry == ".cache" || entry == "Desktop" || entry == ".cache/dconf"
        || entry.startsWith (".cache/dconf/");
}
} // namespace

// Runs as a child: its sandbox home is fresh, and no session bus means the token's
// enciphered files are used too.
TEST (FreshHomeRender, LeavesNothingOutsideOurFolders)
{
    if (juce::SystemStats::getEnvironmentVariable ("LARKHELM_FRESH_HOME_CHILD", {}) != "1")
        GTEST_SKIP() << "runs only as the child of FolderLayout.ARenderInAFreshHome";

    const EnvironmentOverride config ("XDG_CONFIG_HOME", std::nullopt);
    const EnvironmentOverride cache ("XDG_CACHE_HOME", std::nullopt);
    const auto home = sandboxHome();
    ASSERT_EQ (entriesBelow (home), juce::StringArray { "Desktop" }) << "a fresh home";

    {
        RenderRig rig;
        rig.choose (writeTake ("Take 1.wav"), 0);
        rig.pressProcess();
        ASSERT_TRUE (rig.waitUntilIdle());
        EXPECT_TRUE (takeAlerts().isEmpty());
        EXPECT_EQ (rig.editor().resultFile.getParentDirectory(), home.getChildFile ("Desktop/Larkhelm"));
        EXPECT_TRUE (rig.editor().resultFile.existsAsFile());
    }

    const auto entries = entriesBelow (home);
    for (const auto& entry : entries)
        EXPECT_TRUE (isOurs (entry)) << "outside our folders: " << entry;

    // The folders were used, not merely left alone.
    EXPECT_TRUE (entries.contains (".config/larkhelm/.token")) << entries.joinIntoString (", ");
    EXPECT_TRUE (entries.contains (".config/larkhelm/token.key")) << entries.joinIntoString (", ");
    EXPECT_TRUE (entries.contains (".config/larkhelm/Larkhelm.settings")) << entries.joinIntoString (", ");
    EXPECT_FALSE (home.getChildFile (".cache/larkhelm").findChildFiles (juce::File::findFiles, true).isEmpty())
        << "the catalogue's pictures and clips are cached";
}

TEST (FolderLayout, ARenderInAFreshHome)
{
    const auto child = runChildTests ("env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LARKHELM_FRESH_HOME_CHILD=1",
                                      "FreshHomeRender.*", 120000);

    EXPECT_EQ (child.exitCode, 0u) << child.output;
    EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
    EXPECT_FALSE (child.output.contains ("[  SKIPPED ]")) << child.output;
}
