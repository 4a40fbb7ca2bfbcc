// The window-free core's test program: JUCE's message loop without a display.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/SandboxHome.h"
#include "support/ThreadStartCheck.h"

int main (int argc, char** argv)
{
    // Before anything of JUCE runs, so that no test can reach the real home folder.
    larkhelm::test::enterSandboxHome();

    ::testing::InitGoogleTest (&argc, argv);

    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // The message manager: the transfers report back on the message thread.
    juce::ScopedJuceInitialiser_GUI juce;

    larkhelm::test::installThreadStartCheck();
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return larkhelm::test::threadStartCheckPassed() ? result : 1;
}
