#include "support/TestMain.h"

#include "support/SandboxHome.h"
#include "support/ThreadStartCheck.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace larkhelm::test
{
int runTestProgram (int argc, char** argv, const std::function<void()>& prepare)
{
    // Before anything of JUCE runs, so that no test can reach the real home folder.
    enterSandboxHome();

    ::testing::InitGoogleTest (&argc, argv);

    // Listing the tests happens at build time, where no X server may run.
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // The message manager: the transfers, and the windows, report on the message thread.
    juce::ScopedJuceInitialiser_GUI juce;

    if (prepare != nullptr)
        prepare();

    installThreadStartCheck();
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return threadStartCheckPassed() ? result : 1;
}
} // namespace larkhelm::test
