#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/SandboxHome.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    // The plug-in writes its settings under HOME: keep the real one out of reach, in a
    // sandbox that goes when the tests end.
    larkhelm::test::enterSandboxHome();

    // No network: the plug-in must never reach a service from these tests.
    ::setenv ("LARKHELM_WEB_BASE_URL", "http://127.0.0.1:9/", 1);
    ::setenv ("LARKHELM_UPLOAD_URL", "http://127.0.0.1:9/v1/upload-infer/", 1);

    ::testing::InitGoogleTest (&argc, argv);

    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
