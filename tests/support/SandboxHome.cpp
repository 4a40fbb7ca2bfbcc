#include "support/SandboxHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace larkhelm::test
{
namespace
{
juce::File& sandboxRoot()
{
    static juce::File root;
    return root;
}
} // namespace

void enterSandboxHome()
{
    // TMPDIR lets a parent test find everything a child test process wrote.
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/larkhelm-tests-XXXXXX";
    const char* made = ::mkdtemp (pattern.data());

    if (made == nullptr)
    {
        std::fprintf (stderr, "cannot create a sandbox home\n");
        std::abort();
    }

    sandboxRoot() = juce::File (made);
    const auto home = sandboxRoot().getChildFile ("home");
    home.getChildFile ("Desktop").createDirectory();

    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DESKTOP_DIR", home.getChildFile ("Desktop").getFullPathName().toRawUTF8(), 1);
}

juce::File sandboxHome()
{
    return sandboxRoot().getChildFile ("home");
}

juce::File freshFolder (const juce::String& name)
{
    auto folder = sandboxRoot().getChildFile ("work").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}

bool runUntil (std::function<bool()> predicate, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace larkhelm::test
