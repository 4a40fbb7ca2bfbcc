#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "editor/UiProbe.h"
#include "support/SandboxHome.h"
#include "support/ThreadStartCheck.h"

int main (int argc, char** argv)
{
    // Before anything of JUCE runs, so that no test can reach the real home folder.
    larkhelm::test::enterSandboxHome();

    ::testing::InitGoogleTest (&argc, argv);

    // Listing the tests happens at build time, where no X server may run.
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI juce;

    // Xvfb runs without a window manager, so some of the X atoms JUCE asks for do not
    // exist; a JUCE application would ignore those errors, and so do the tests.
    larkhelm::test::ui::ignoreXErrors();
    larkhelm::test::installThreadStartCheck();
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return larkhelm::test::threadStartCheckPassed() ? result : 1;
}
