// How long the message thread goes without running a 1 ms juce::Timer while a whole render
// goes through a real editor: the catalogue, a 100 MB upload throttled to 2 MB/s, the
// polls and the result download, against the local service answering every request
// 200 ms late. Prints the longest gap between callbacks and the 99th percentile.
// Needs an X display (run it under xvfb-run, as the tests run).

#include "BenchSupport.h"
#include "support/HostedEditor.h"
#include "support/Sandbox.h"

#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/RenderJob.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace larkhelm::bench;

namespace
{
const char* stepName (RenderJob::Step step)
{
    switch (step)
    {
        case RenderJob::Step::idle: return "idle";
        case RenderJob::Step::uploading: return "uploading";
        case RenderJob::Step::rendering: return "rendering";
        case RenderJob::Step::downloading: return "downloading";
    }

    return "?";
}

/** Notes the time between its callbacks and what the render job was doing at the end of each gap. */
class GapRecorder final : private juce::Timer
{
public:
    explicit GapRecorder (const RenderJob& j) : job (j) { startTimer (1); }
    ~GapRecorder() override { stopTimer(); }

    void finish() { stopTimer(); }

    struct Gap
    {
        double ms;
        RenderJob::Step step;
    };

    std::vector<Gap> gaps;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (last > 0.0)
            gaps.push_back ({ now - last, job.getStep() });

        last = now;
    }

    const RenderJob& job;
    double last = 0.0;
};

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
} // namespace

int main()
{
    const larkhelm::test::ScopedSandbox home ({ "larkhelm-bench" });
    juce::ScopedJuceInitialiser_GUI gui;

    BenchService service (0.5, 200);

    if (! service.isReady())
        return 1;

    service.setFault ("upload", "throttle", 2 * 1000 * 1000);

    // 100 MB of samples: 567 s of 44.1 kHz stereo 16-bit, under the 10-minute limit.
    const auto take = home.folder().getChildFile ("Take 100MB.wav");

    if (! writeSilentWav (take, 2, 44100.0, (juce::int64) 100 * 1000 * 1000))
        return 1;

    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->getSettings()->setValue ("token", BenchService::token());
    auto& job = processor->getRenderJob();

    const auto opened = juce::Time::getMillisecondCounterHiRes();
    larkhelm::test::HostedEditor<LarkhelmProcessorEditor> editor (dynamic_cast<LarkhelmProcessorEditor*> (processor->createEditorIfNeeded()));

    if (editor == nullptr)
        return 1;

    const auto constructionMs = juce::Time::getMillisecondCounterHiRes() - opened;
    editor->setTopLeftPosition (40, 40);
    ignoreXErrors();
    editor->addToDesktop (0);
    editor->setVisible (true);
    ignoreXErrors();

    // Measured from the first message after the window opened to the result's arrival.
    GapRecorder recorder (job);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (! runUntil ([&] { return ! editor->isCheckingToken(); }, 30000) || editor->catalogue.getChildWithName ("models").getNumChildren() == 0)
    {
        std::fprintf (stderr, "the catalogue did not arrive\n");
        return 1;
    }

    editor->audioSelectRegion.loadFile (take);
    editor->artistDropdown.handlePopupResult (1);
    runUntil ([&] { return editor->processButton.isEnabled(); }, 5000);

    if (! editor->processButton.isEnabled())
    {
        std::fprintf (stderr, "\"Process Audio\" stayed disabled\n");
        return 1;
    }

    editor->processButton.triggerClick();
    const auto rendered = runUntil ([&] { return job.isBusy(); }, 5000) && runUntil ([&] { return ! job.isBusy(); }, 600000);
    recorder.finish();
    const auto totalS = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    const auto result = editor->resultFile;
    const auto arrived = rendered && result.existsAsFile();
    editor.reset();
    processor.reset();

    if (! arrived || recorder.gaps.empty())
    {
        std::fprintf (stderr, "the render did not deliver a result\n");
        return 1;
    }

    auto sorted = recorder.gaps;
    std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.ms < b.ms; });
    const auto& longest = sorted.back();
    const auto p99 = sorted[(size_t) ((double) (sorted.size() - 1) * 0.99)].ms;

    std::printf ("Render through the editor: 100 MB upload at 2 MB/s, 200 ms service latency, %.1f s in all, result %.1f MB\n",
                 totalS, (double) result.getSize() / 1.0e6);
    std::printf ("editor construction        %7.1f ms (before the measurement)\n", constructionMs);
    std::printf ("timer callbacks            %7zu\n", sorted.size() + 1);
    std::printf ("longest gap                %7.1f ms (while %s; goal <= 20 ms)\n", longest.ms, stepName (longest.step));
    std::printf ("99th percentile gap        %7.1f ms\n", p99);

    for (const auto step : { RenderJob::Step::idle, RenderJob::Step::uploading, RenderJob::Step::rendering, RenderJob::Step::downloading })
    {
        double worst = 0.0;

        for (const auto& gap : recorder.gaps)
            if (gap.step == step)
                worst = std::max (worst, gap.ms);

        std::printf ("  longest while %-12s %7.1f ms\n", stepName (step), worst);
    }

    return 0;
}
