#include <gtest/gtest.h>

#include "editor/RenderRig.h"
#include "service/storage/ResultFile.h"
#include "support/SandboxHome.h"
#include "support/ServedFiles.h"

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

const char* const delivered = "delivered";
const char* const uploadFailed = "Error: Upload Failed";
const char* const renderFailed = "Error: Render Failed";
const char* const downloadFailed = "Error: Download Failed";
const char* const unableToDownload = "Error: Unable to download";

/** One thing that goes wrong on the way, applied to the next request(s) of its endpoint,
    and how the render must end. The endpoint "take" is no service fault: the take's bytes
    are replaced by something that is no audio, so the service's job fails.
*/
struct FaultRow
{
    const char* endpoint;
    const char* mode;
    int count;
    int value;
    const char* expected;

    /** A second honest end: a request that the service drops on a connection kept from
        an earlier one is sent again once by the transfer library on a fresh connection,
        so it may be delivered after all.
    */
    const char* orElse = nullptr;

    juce::String name() const { return juce::String (endpoint) + "/" + mode; }
};

const FaultRow faults[] = {
    { "", "none", 0, 0, delivered },
    { "upload", "delay", 1, 300, delivered },
    // An upload the service did not answer with a job is a failed upload, whatever the
    // service sent instead: nothing, something that is not JSON, no "id", an error page.
    { "upload", "drop", 1, 0, uploadFailed, delivered },
    { "upload", "nonjson", 1, 0, uploadFailed },
    { "upload", "missing", 1, 0, uploadFailed },
    { "upload", "error", 1, 0, uploadFailed },
    // Status polls are asked again: a few lost or unreadable answers cost nothing.
    { "poll", "drop", 2, 0, delivered },
    { "poll", "nonjson", 2, 0, delivered },
    { "poll", "missing", 3, 0, delivered },
    { "poll", "delay", 2, 200, delivered },
    { "take", "unreadable", 0, 0, renderFailed },
    { "result", "truncate", 1, 0, downloadFailed },
    { "result", "drop", 1, 0, unableToDownload, delivered },
    { "result", "delay", 1, 200, delivered },
    { "result", "slow", 1, 65536, delivered },
    // A result that says it is 8 GiB is refused before a byte of it is written.
    { "result", "announce", 1, 8192, downloadFailed },
};

/** Swaps the take's bytes for text while it lives, for the row whose job fails. */
class UnreadableTake
{
public:
    // The same size and modification time, as an edit inside the same millisecond would
    // leave it: the window cannot tell, so the upload goes out and the service refuses it.
    UnreadableTake (const juce::File& take, bool active)
        : file (take), modified (take.getLastModificationTime())
    {
        if (active && file.loadFileAsData (original))
        {
            const juce::String text ("this is no audio, only text with a .wav name");
            file.replaceWithText (text.paddedRight (' ', (int) original.getSize()));
            file.setLastModificationTime (modified);
        }
    }

    ~UnreadableTake()
    {
        if (original.getSize() > 0)
        {
            file.replaceWithData (original.getData(), original.getSize());
            file.setLastModificationTime (modified);
        }
    }

private:
    juce::File file;
    juce::Time modified;
    juce::MemoryBlock original;
};

} // namespace

TEST (RenderSoak, TwoHundredRendersWithRandomFaultsEndAsExpected)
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

    juce::Random random (20261216);
    std::map<int, std::map<juce::String, int>> outcomes; // row -> how its renders ended -> how often
    std::set<int> retired;                               // rows with a render that never ended: not picked again
    int deliveredCount = 0;
    long residentAfter20 = 0;

    for (int i = 0; i < 200; ++i)
    {
        if (retired.size() == std::size (faults))
            break;

        auto rowIndex = random.nextInt ((int) std::size (faults));

        while (retired.count (rowIndex) != 0)
            rowIndex = (rowIndex + 1) % (int) std::size (faults);

        const auto& fault = faults[rowIndex];
        const auto context = "render " + juce::String (i) + " with " + fault.name();

        if (juce::String (fault.endpoint) != "take" && juce::String (fault.endpoint).isNotEmpty())
            rig.service.setFault (fault.endpoint, fault.mode, fault.count, fault.value);

        const auto earlierResult = editor.resultFile;
        juce::String outcome;
        {
            const UnreadableTake unreadable (take, juce::String (fault.endpoint) == "take");
            rig.pressProcess();

            if (! rig.waitUntilIdle (30000))
            {
                // Cancelled by hand so that the other rows still run; the row fails below.
                click (editor.cancelButton);
                ASSERT_TRUE (rig.waitUntilIdle (10000)) << context << ": Cancel did not end it either";
                outcome = "never ended";
                retired.insert (rowIndex);
            }
        }

        ASSERT_EQ (editor.inferId(), -1) << context << ": no job left behind";
        ASSERT_FALSE (editor.isTimerRunning()) << context;

        const auto alerts = takeAlerts();
        EXPECT_LE (alerts.size(), 1) << context << ": " << alerts.joinIntoString ("; ");

        if (outcome.isEmpty())
        {
            // The alert's title and first line; the reason follows on the next.
            if (! alerts.isEmpty())
                outcome = alerts[0].upToFirstOccurrenceOf ("\n", false, false);
            else if (editor.resultFile != earlierResult && editor.resultFile.existsAsFile())
                outcome = delivered;
            else
                outcome = "ended silently";
        }

        if (outcome == delivered)
        {
            ++deliveredCount;
            const auto results = rig.service.requestsTo ("result");
            ASSERT_FALSE (results.isEmpty()) << context;
            EXPECT_TRUE (sameBytes (editor.resultFile, servedFile (rig.service, results.getLast())))
                << context << ": " << editor.resultFile.getFileName() << " differs from what the service sent";
        }
        else
        {
            EXPECT_EQ (editor.resultFile, earlierResult) << context << ": a failed render changed the result";
        }

        ++outcomes[rowIndex][outcome];
        rig.service.reset();

        if (i == 19)
            residentAfter20 = residentKiB();

        if ((i + 1) % 50 == 0)
            std::printf ("soak: %d renders done\n", i + 1);
    }

    const auto residentAfter200 = residentKiB();

    std::printf ("soak outcomes:\n");
    for (const auto& [rowIndex, seen] : outcomes)
    {
        const auto& fault = faults[rowIndex];
        std::printf ("  %-18s expected [%s]:", fault.name().toRawUTF8(), fault.expected);

        for (const auto& [outcome, count] : seen)
        {
            std::printf (" [%s] %d", outcome.toRawUTF8(), count);
            EXPECT_TRUE (outcome == juce::String (fault.expected) || (fault.orElse != nullptr && outcome == juce::String (fault.orElse)))
                << fault.name() << " ended " << count << " time(s) as \"" << outcome << "\"";
        }

        std::printf ("\n");
    }

    EXPECT_EQ (outcomes.size(), std::size (faults)) << "every row was picked at least once";

    // Only whole results lie in the result folder, one per delivered render, and nothing
    // of ours outside it and the settings folder.
    EXPECT_EQ ((int) filesBelow (resultFolder).size(), deliveredCount);

    for (const auto& file : filesBelow (home))
    {
        if (before.count (file) == 0)
        {
            EXPECT_TRUE (juce::File (file).getParentDirectory() == resultFolder || juce::File (file).isAChildOf (settingsFolder)
                         || juce::File (file).isAChildOf (cacheFolder))
                << "a file outside the result and cache folders: " << file;
        }
    }

    std::printf ("resident memory: after 20 renders %ld KiB, after 200 %ld KiB (%.1f%%)\n",
                 residentAfter20, residentAfter200, 100.0 * (double) (residentAfter200 - residentAfter20) / (double) residentAfter20);

    EXPECT_GT (deliveredCount, 20);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back (its quarantine, 256 MB) so the figure
    // grows without a leak; its leak check at exit covers this build instead.
    std::printf ("resident memory not compared: AddressSanitizer's quarantine keeps freed blocks\n");
#else
    EXPECT_LE (residentAfter200, residentAfter20 * 11 / 10) << "memory grows with every render";
#endif
}
