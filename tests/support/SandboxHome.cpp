#include "support/SandboxHome.h"

#include "support/Sandbox.h"

#include <juce_events/juce_events.h>

#include <atomic>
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
    sandboxRoot() = makeSandbox ({ "larkhelm-tests" });

    // A parent test that searches a child's files after it ended asks it to keep them;
    // they lie in the parent's own sandbox, which goes when the parent ends.
    const char* keep = std::getenv ("LARKHELM_KEEP_SANDBOX");
    if (keep == nullptr || std::string (keep) != "1")
        removeAtExit (sandboxRoot());
}

juce::File sandboxHome()
{
    return sandboxRoot().getChildFile ("home");
}

juce::StringArray entriesBelow (const juce::File& folder)
{
    juce::StringArray entries;

    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        entries.add (entry.getRelativePathFrom (folder));

    entries.sort (false);
    return entries;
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
