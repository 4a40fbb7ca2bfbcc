#include <gtest/gtest.h>

#include "editor/RenderRig.h"
#include "service/ResultFile.h"
#include "support/SandboxHome.h"

#include <fstream>
#include <set>

using namespace larkhelm::test;

namespace
{
/** Resident memory of this process in KiB. */
long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

std::set<juce::String> filesBelow (const juce::File& folder)
{
    std::set<juce::String> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        files.insert (entry.getFile().getFullPathName());
    return files;
}

struct Fault
{
    const char* endpoint;
    const char* mode;
    int count;
    int value;
};

// What can go wrong on the way, each applied to the next request(s) of its endpoint.
const Fault faults[] = {
    { "", "none", 0, 0 },
    { "upload", "delay", 1, 300 },
    { "upload", "drop", 1, 0 },
    { "upload", "nonjson", 1, 0 },
    { "upload", "missing", 1, 0 },
    { "upload", "error", 1, 0 },
    { "poll", "drop", 2, 0 },
    { "poll", "nonjson", 2, 0 },
    { "poll", "missing", 3, 0 },
    { "poll", "delay", 2, 200 },
    { "result", "truncate", 1, 0 },
    { "result", "drop", 1, 0 },
    { "result", "delay", 1, 200 },
    { "result", "slow", 1, 65536 },
};
} // namespace

TEST (RenderSoak, TwoHundredRendersWithRandomFaultsEndCleanly)
{
    RenderRig rig (0.05);
    auto& editor = rig.editor();
    const auto resultFolder = emptyResultFolder();
    const auto take = writeTake ("Soak take.wav", 0.5);
    rig.choose (take, 0);

    const auto home = sandboxHome();
    const auto settingsFolder = home.getChildFile (".config/larkhelm");
    const auto cacheFolder = home.getChildFile (".cache/larkhelm");
    const auto before = filesBelow (home);

    const juce::StringArray allowedAlerts { "Error: Upload Failed", "Error: Unable to download", "Error: Download Failed" };
    juce::Random random (20261216);
    std::map<juce::String, int> outcomes;
    long residentAfter20 = 0;

    for (int i = 0; i < 200; ++i)
    {
        const auto& fault = faults[random.nextInt ((int) std::size (faults))];
        if (juce::String (fault.endpoint).isNotEmpty())
            rig.service.setFault (fault.endpoint, fault.mode, fault.count, fault.value);

        const auto earlierResult = editor.resultFile;
        rig.pressProcess();
        ASSERT_TRUE (rig.waitUntilIdle (30000)) << "render " << i << " with " << fault.endpoint << "/" << fault.mode;
        ASSERT_EQ (editor.inferId(), -1) << "no job left behind";
        ASSERT_FALSE (editor.isTimerRunning());

        const auto alerts = takeAlerts();
        ASSERT_LE (alerts.size(), 1) << alerts.joinIntoString ("; ");

        juce::String outcome;
        if (alerts.isEmpty())
            outcome = editor.resultFile != earlierResult && editor.resultFile.existsAsFile() ? "delivered" : "upload not answered";
        else
            outcome = alerts[0];

        if (alerts.size() == 1)
        {
            ASSERT_TRUE (allowedAlerts.contains (alerts[0])) << alerts[0];
        }

        ++outcomes[outcome];
        rig.service.reset();

        if (i == 19)
            residentAfter20 = residentKiB();

        if ((i + 1) % 50 == 0)
            std::printf ("soak: %d renders done\n", i + 1);
    }

    const auto residentAfter200 = residentKiB();

    for (const auto& file : filesBelow (home))
    {
        if (before.count (file) == 0)
        {
            EXPECT_TRUE (juce::File (file).getParentDirectory() == resultFolder || juce::File (file).isAChildOf (settingsFolder)
                         || juce::File (file).isAChildOf (cacheFolder))
                << "a file outside the result and cache folders: " << file;
        }
    }

    std::printf ("soak outcomes:");
    for (const auto& [outcome, count] : outcomes)
        std::printf (" [%s] %d;", outcome.toRawUTF8(), count);
    std::printf ("\nresident memory: after 20 renders %ld KiB, after 200 %ld KiB (%.1f%%)\n",
                 residentAfter20, residentAfter200, 100.0 * (double) (residentAfter200 - residentAfter20) / (double) residentAfter20);

    EXPECT_GT (outcomes["delivered"], 20);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back (its quarantine, 256 MB) so the figure
    // grows without a leak; its leak check at exit covers this build instead.
    std::printf ("resident memory not compared: AddressSanitizer's quarantine keeps freed blocks\n");
#else
    EXPECT_LE (residentAfter200, residentAfter20 * 11 / 10) << "memory grows with every render";
#endif
}
