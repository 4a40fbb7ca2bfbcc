// larkhelm-render without --output-dir: its results go where the app's go.

#include <gtest/gtest.h>

#include "render/RenderChild.h"
#include "render/RenderFixtures.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"

using namespace larkhelm::test;

// Runs larkhelm-render with no --output-dir in a home folder that has no desktop, and checks that
// the result lands in Larkhelm under that home. The fallback must be announced on standard error,
// and no Desktop folder may be made for it.
TEST (RenderProgram, WithoutADesktopFolderResultsGoToTheHomeFolderAndItSaysSo)
{
    ScopedDevService service;
    const auto token = tokenOf (service);
    const auto take = makeTake (freshFolder ("takes"), "Take.wav", 440.0);
    const auto home = freshFolder ("home-without-desktop");

    RenderChild::Options options;
    options.token = token.c_str();
    // The config folder moves along with HOME, so that the desktop path in the user's own XDG
    // settings is not found.
    options.environment = { "HOME=" + home.getFullPathName().toStdString(),
                            "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString(),
                            "XDG_CACHE_HOME=" + home.getChildFile (".cache").getFullPathName().toStdString() };
    // An inherited value could name a desktop outside this home.
    options.unset = { "XDG_DESKTOP_DIR" };
    const auto run = runRender ({ "--artist", "Tenor", take.getFullPathName() }, options);

    const auto expected = home.getChildFile ("Larkhelm/Take (Tenor).wav");
    EXPECT_EQ (run.status, 0) << run.errors;
    EXPECT_EQ (run.results, juce::StringArray (expected.getFullPathName())) << run.errors;
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_TRUE (run.errors.contains ("larkhelm-render: Results go to ~/Larkhelm (there is no desktop folder)\n")) << run.errors;
    EXPECT_FALSE (home.getChildFile ("Desktop").exists()) << "no desktop folder made";
}
