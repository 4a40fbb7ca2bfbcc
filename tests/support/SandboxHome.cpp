#include "support/SandboxHome.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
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

std::string& sandboxPath()
{
    static std::string path;
    return path;
}

/** Runs at exit, after JUCE has shut down, so it uses nothing of JUCE. */
void removeSandbox()
{
    std::error_code ignored;
    std::filesystem::remove_all (sandboxPath(), ignored);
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
    sandboxPath() = made;

    // A parent test that searches a child's files after it ended asks it to keep them;
    // they lie in the parent's own sandbox, which goes when the parent ends.
    const char* keep = std::getenv ("LARKHELM_KEEP_SANDBOX");
    if (keep == nullptr || std::string (keep) != "1")
        std::atexit (removeSandbox);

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
bool flushMessages()
{
    // Twice, so that messages posted by those delivered in the first round go too.
    for (int round = 0; round < 2; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });

        if (! runUntil ([delivered] { return delivered->load(); }, 10000))
            return false;
    }

    return true;
}
} // namespace larkhelm::test
