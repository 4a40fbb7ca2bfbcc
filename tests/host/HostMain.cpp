#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The plug-in writes its settings under HOME: keep the real one out of reach.
    char pattern[] = "/tmp/larkhelm-host-tests-XXXXXX";
    if (const char* home = ::mkdtemp (pattern))
    {
        ::setenv ("HOME", home, 1);
        ::setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);
        ::setenv ("XDG_CACHE_HOME", (std::string (home) + "/.cache").c_str(), 1);
    }
    else
    {
        return 2;
    }

    // No network: the plug-in must never reach a service from these tests.
    ::setenv ("LARKHELM_WEB_BASE_URL", "http://127.0.0.1:9/", 1);
    ::setenv ("LARKHELM_UPLOAD_URL", "http://127.0.0.1:9/v1/upload-infer/", 1);

    ::testing::InitGoogleTest (&argc, argv);

    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
