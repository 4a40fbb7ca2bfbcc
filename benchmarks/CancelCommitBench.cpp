// How long Cancel takes while a 1 GiB result is being committed: from the click on the
// window's Cancel button to the window at rest (no busy overlay, Cancel hidden, "Process
// Audio" clickable), while the result's flush to the disk is still under way.
//
// A slow disk is made by the commit's step observer: at the flush step it sleeps for
// --flush-ms (default 3000) before the real fdatasync of the 1 GiB file runs, as a
// throttled fdatasync would. Each run renders through a real editor against the local
// service, whose poll answers name a 1 GiB result; Cancel is clicked as soon as the flush
// begins. Prints every run, the median and the longest.
//
//   larkhelm-bench-cancel-commit [--runs N] [--flush-ms MS]
//
// Needs an X display (run it under xvfb-run, as the tests run) and 1 GiB free in the
// temporary folder.

#include "BenchSupport.h"
#include "support/HostedEditor.h"
#include "support/Sandbox.h"

#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/RenderJob.h"
#include "service/net/CommitSteps.h"
#include "service/storage/ResultFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace larkhelm::bench;

namespace
{
std::atomic<bool> flushBegun { false };
std::atomic<int> flushDelayMs { 3000 };
juce::File resultsFolder; // set before the observer, never changed after

/** The slow disk: a result's flush begins, and takes its time. The artists' pictures and
    clips are committed the same way, but not measured.
*/
void slowFlush (larkhelm::commitSteps::Step step, const juce::File& file)
{
    if (step != larkhelm::commitSteps::Step::flush || ! file.isAChildOf (resultsFolder))
        return;

    flushBegun = true;
    juce::Thread::sleep (flushDelayMs.load());
}

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    return larkhelm::bench::runMessagesUntil (done, timeoutMs, 1);
}

int argument (int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], name) == 0)
            return std::atoi (argv[i + 1]);

    return fallback;
}

bool isAtRest (LarkhelmProcessorEditor& editor)
{
    return ! editor.isProcessing() && ! editor.cancelButton.isVisible() && editor.processButton.isEnabled();
}

bool folderIsEmpty (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).isEmpty();
}
} // namespace

int main (int argc, char** argv)
{
    const auto runs = juce::jmax (1, argument (argc, argv, "--runs", 5));
    flushDelayMs = juce::jmax (0, argument (argc, argv, "--flush-ms", 3000));

    const larkhelm::test::ScopedSandbox home ({ "larkhelm-bench" });
    juce::ScopedJuceInitialiser_GUI gui;

    BenchService service (0.1, 0);

    if (! service.isReady())
        return 1;

    // A sparse 1 GiB result beside the service's own: served whole, written whole here.
    constexpr juce::int64 resultBytes = (juce::int64) 1 << 30;
    const auto served = service.folder().getChildFile ("results/big/take.wav");
    served.getParentDirectory().createDirectory();

    if (! served.create() || ::truncate (served.getFullPathName().toRawUTF8(), (off_t) resultBytes) != 0)
        return 1;

    const auto done = "{\"status\":\"done\",\"audio_file_path\":\"" + service.baseUrl() + "results/big/take.wav\"}";
    auto* fault = new juce::DynamicObject();
    fault->setProperty ("endpoint", "poll");
    fault->setProperty ("mode", "answer");
    fault->setProperty ("body", done);
    const auto faultJson = juce::JSON::toString (juce::var (fault));

    if (service.control ("POST", "/_control/faults", juce::MemoryBlock (faultJson.toRawUTF8(), faultJson.getNumBytesAsUTF8())).isEmpty())
        return 1;

    const auto take = home.folder().getChildFile ("Take 1.wav");

    if (! writeSilentWav (take, 2, 44100.0, 44100 * 4))
        return 1;

    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->getSettings()->setValue ("token", BenchService::token());
    larkhelm::test::HostedEditor<LarkhelmProcessorEditor> editor (dynamic_cast<LarkhelmProcessorEditor*> (processor->createEditorIfNeeded()));

    if (editor == nullptr)
        return 1;

    editor->setTopLeftPosition (40, 40);
    ignoreXErrors();
    editor->addToDesktop (0);
    editor->setVisible (true);
    ignoreXErrors();

    if (! runUntil ([&] { return ! editor->isCheckingToken(); }, 30000) || editor->catalogue.getChildWithName ("models").getNumChildren() == 0)
    {
        std::fprintf (stderr, "the catalogue did not arrive\n");
        return 1;
    }

    editor->audioSelectRegion.loadFile (take);
    editor->artistDropdown.handlePopupResult (1);

    const auto results = larkhelm::resultFolder();
    resultsFolder = results;
    larkhelm::commitSteps::setObserver (&slowFlush);
    std::vector<double> cancelMs, commitMs;

    for (int run = 0; run < runs; ++run)
    {
        flushBegun = false;

        if (! runUntil ([&] { return editor->processButton.isEnabled(); }, 5000))
        {
            std::fprintf (stderr, "\"Process Audio\" stayed disabled\n");
            return 1;
        }

        editor->processButton.triggerClick();

        if (! runUntil ([&] { return flushBegun.load(); }, 120000))
        {
            std::fprintf (stderr, "the result's commit never began\n");
            return 1;
        }

        const auto flushStarted = juce::Time::getMillisecondCounterHiRes();

        if (editor->renderJob.getStep() != RenderJob::Step::downloading || isAtRest (*editor))
        {
            std::fprintf (stderr, "the flush began while the job was not downloading (step %d)\n", (int) editor->renderJob.getStep());
            return 1;
        }

        // The click as a user makes it: a posted click on the window's Cancel button.
        const auto clicked = juce::Time::getMillisecondCounterHiRes();
        editor->cancelButton.triggerClick();

        if (! runUntil ([&] { return isAtRest (*editor); }, 60000))
        {
            std::fprintf (stderr, "the window did not come to rest\n");
            return 1;
        }

        cancelMs.push_back (juce::Time::getMillisecondCounterHiRes() - clicked);

        // The abandoned commit goes on behind the window: its hidden file goes once flushed.
        if (! runUntil ([&] { return folderIsEmpty (results); }, 120000))
        {
            std::fprintf (stderr, "the cancelled commit left a file\n");
            return 1;
        }

        commitMs.push_back (juce::Time::getMillisecondCounterHiRes() - flushStarted);

        if (editor->renderJob.getLastEnding() != RenderJob::Ending::cancelled || editor->resultFile != juce::File())
        {
            std::fprintf (stderr, "the cancelled render still delivered a result: ending %d, %s\n",
                          (int) editor->renderJob.getLastEnding(), editor->resultFile.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("run %d: cancel to rest %7.1f ms; the abandoned flush ended %7.1f ms after it began\n", run + 1,
                     cancelMs.back(), commitMs.back());
    }

    larkhelm::commitSteps::setObserver (nullptr);
    editor.reset();
    processor.reset();

    auto sorted = cancelMs;
    std::sort (sorted.begin(), sorted.end());
    std::printf ("Cancel during the commit of a 1 GiB result, flush slowed by %d ms, %d runs\n", flushDelayMs.load(), runs);
    std::printf ("click to rest, median      %7.1f ms (goal <= 200 ms)\n", sorted[sorted.size() / 2]);
    std::printf ("click to rest, longest     %7.1f ms\n", sorted.back());
    return 0;
}
