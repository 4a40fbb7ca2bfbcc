// How long the message thread goes without running a 1 ms juce::Timer while whole renders
// go through a real editor: the catalogue, 100 MB uploads throttled to 2 MB/s each, the
// polls and the result downloads, against the local service answering every request
// 200 ms late. First one render, then four at once (four artists marked, one Process
// Audio). Prints the longest gap between callbacks and the 99th percentile of each.
// "one" or "four" as the argument runs only that one.
// Needs an X display (run it under xvfb-run, as the tests run).

#include "BenchSupport.h"
#include "support/HostedEditor.h"
#include "support/Sandbox.h"

#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/CatalogueIds.h"
#include "service/api/ArtistRecords.h"
#include "service/api/RenderJob.h"
#include "service/track/TrackRenderer.h"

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

/** The step of the render least far along, as the window's overlay shows several. */
RenderJob::Step stepOf (const TrackRenderer& renderer)
{
    switch (renderer.getCombinedProgress().phase)
    {
        case RenderProgress::Phase::uploading: return RenderJob::Step::uploading;
        case RenderProgress::Phase::rendering: return RenderJob::Step::rendering;
        case RenderProgress::Phase::downloading: return RenderJob::Step::downloading;
        case RenderProgress::Phase::none: break;
    }

    return RenderJob::Step::idle;
}

/** Notes the time between its callbacks and what the renders were doing at the end of each gap. */
class GapRecorder final : private juce::Timer
{
public:
    explicit GapRecorder (const TrackRenderer& r) : renderer (r) { startTimer (1); }
    ~GapRecorder() override { stopTimer(); }

    void finish() { stopTimer(); }

    struct Gap
    {
        double ms;
        RenderJob::Step step;
        double endedAt; ///< the millisecond counter when the gap ended
    };

    std::vector<Gap> gaps;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (last > 0.0)
            gaps.push_back ({ now - last, stepOf (renderer), now });

        last = now;
    }

    const TrackRenderer& renderer;
    double last = 0.0;
};

bool runUntil (const std::function<bool()>& done, int timeoutMs)
{
    return larkhelm::bench::runMessagesUntil (done, timeoutMs, 5);
}

/** One measured run: a fresh instance and window render the take for the first
    `renders` artists of the catalogue; 0 when the figures were printed.
*/
int measure (const juce::File& take, int renders)
{
    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->getSettings()->setValue ("token", BenchService::token());
    auto& renderer = processor->getRenderer();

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

    // Measured from the first message after the window opened to the results' arrival.
    GapRecorder recorder (renderer);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (! runUntil ([&] { return ! editor->isCheckingToken(); }, 30000) || editor->catalogue.getChildWithName (ids::models).getNumChildren() < renders)
    {
        std::fprintf (stderr, "the catalogue did not arrive\n");
        return 1;
    }

    editor->audioSelectRegion.loadFile (take);

    if (renders == 1)
        editor->artistDropdown.handlePopupResult (1);
    else
        for (int i = 0; i < renders; ++i)
            processor->getDocument().toggleMark (larkhelm::artistIdOf (editor->catalogue.getChildWithName (ids::models).getChild (i)));

    runUntil ([&] { return editor->processButton.isEnabled(); }, 5000);

    if (! editor->processButton.isEnabled())
    {
        std::fprintf (stderr, "\"Process Audio\" stayed disabled\n");
        return 1;
    }

    // The click arrives as a message, as a user's does.
    editor->processButton.triggerClick();
    const auto clicked = juce::Time::getMillisecondCounterHiRes();
    auto inFlight = 0;
    const auto allStarted = runUntil ([&] { return (inFlight = renderer.getNumBusy()) == renders; }, 5000);
    const auto rendered = allStarted && runUntil ([&] { return ! renderer.isBusy(); }, 600000);
    recorder.finish();
    const auto totalS = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    int results = 0;
    juce::int64 resultBytes = 0;

    for (const auto& render : processor->getDocument().getContents().renders)
    {
        if (render.state == larkhelm::RenderState::done && render.result.existsAsFile())
        {
            ++results;
            resultBytes += render.result.getSize();
        }
    }

    editor.reset();
    processor.reset();

    if (! rendered || results != renders || recorder.gaps.empty())
    {
        std::fprintf (stderr, "the renders did not deliver their results (%d in flight, %d results)\n", inFlight, results);
        return 1;
    }

    auto sorted = recorder.gaps;
    std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.ms < b.ms; });
    const auto& longest = sorted.back();
    const auto p99 = sorted[(size_t) ((double) (sorted.size() - 1) * 0.99)].ms;

    std::printf ("%d %s through the editor: 100 MB upload%s at 2 MB/s each, 200 ms service latency, %.1f s in all, results %.1f MB\n",
                 renders, renders == 1 ? "render" : "renders at once", renders == 1 ? "" : "s", totalS, (double) resultBytes / 1.0e6);
    std::printf ("editor construction        %7.1f ms (before the measurement)\n", constructionMs);
    std::printf ("timer callbacks            %7zu\n", sorted.size() + 1);
    std::printf ("longest gap                %7.1f ms (while %s, %.2f s after the click; goal <= 20 ms)\n", longest.ms,
                 stepName (longest.step), (longest.endedAt - longest.ms - clicked) / 1000.0);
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
} // namespace

int main (int argc, char* argv[])
{
    const juce::String only = argc > 1 ? argv[1] : "";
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

    if (only != "four")
        if (const auto failed = measure (take, 1); failed != 0)
            return failed;

    if (only != "one")
    {
        if (only != "four")
            std::printf ("\n");

        if (const auto failed = measure (take, 4); failed != 0)
            return failed;
    }

    return 0;
}
