// In a build configured with LARKHELM_FAILING_ASSERTIONS, a failed jassert ends the test
// that triggered it and names its file and line. The child test below fails one on
// purpose; the test above it runs that child and reads how it ended.
#include <gtest/gtest.h>

#include "support/ChildTest.h"

#include <csignal>

namespace
{
constexpr int failingLine = __LINE__ + 7; // the jassert in the child test below

TEST (FailingAssertionsChild, FailsAJassert)
{
    if (! juce::SystemStats::getEnvironmentVariable ("LARKHELM_FAIL_A_JASSERT", {}).isNotEmpty())
        GTEST_SKIP() << "runs only as the child of FailingAssertions";

    jassert (failingLine < 0);
    SUCCEED() << "the jassert above let the test go on";
}
} // namespace

TEST (FailingAssertions, AFailedJassertEndsTheTestWithItsFileAndLine)
{
#if ! JUCE_LOG_ASSERTIONS
    GTEST_SKIP() << "this build compiles jassert out (LARKHELM_FAILING_ASSERTIONS is off)";
#else
    const auto child = larkhelm::test::startChildTests ("env LARKHELM_FAIL_A_JASSERT=1", "FailingAssertionsChild.FailsAJassert");
    ASSERT_TRUE (child->waitForExit (60000));

    // Aborted: by the signal itself, or as the shell that ran it reports it.
    const auto aborted = child->terminatingSignal() == SIGABRT || child->exitCode() == 128 + SIGABRT;
    EXPECT_TRUE (aborted) << "signal " << child->terminatingSignal() << ", exit code " << child->exitCode().value_or (-1);
    const auto output = juce::String::fromUTF8 (child->standardOutput().c_str());
    EXPECT_TRUE (output.contains ("JUCE Assertion failure in FailingAssertionsTests.cpp:" + juce::String (failingLine))) << output;
    EXPECT_FALSE (output.contains ("[  PASSED  ]")) << output;
#endif
}
