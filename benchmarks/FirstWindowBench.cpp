// How fast the first window of a process opens: from the editor's construction to its
// first paint on the screen, with nothing of the window's made before (the look-and-feel,
// its typefaces, the wordmark, laid-out text), then the longest gap between 1 ms timer
// callbacks on the message thread over the next 3 s, while the catalogue arrives and the
// pictures are decoded; then the same for a second instance's window. Run it once per
// figure: only a fresh process has a cold first window.
//
//   larkhelm-bench-first-window            the instance is prepared as a host activates it,
//                                          and the window opens half a second later
//   larkhelm-bench-first-window --unprepared
//                                          the window opens on an instance never prepared
//
// Needs an X display (run it under xvfb-run, as the tests run).

#include "BenchSupport.h"
#include "support/HostedEditor.h"
#include "support/Sandbox.h"

#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace larkhelm::bench;

namespace
{
/** The longest time between its callbacks, and the longest until its first one. */
class GapRecorder final : private juce::Timer
{
public:
    GapRecorder() : start (juce::Time::getMillisecondCounterHiRes()), last (start) { startTimer (1); }
    ~GapRecorder() override { stopTimer(); }

    double longest = 0.0;
    double longestEndedAt = 0.0; // since the recorder started
    int callbacks = 0;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - last > longest)
        {
            longest = now - last;
            longestEndedAt = now - start;
        }

        last = now;
        ++callbacks;
    }

    double start, last;
};

/** A 1-pixel child that notes when it is first painted: the window it sits in, under
    it, was painted just before.
*/
class PaintMark final : public juce::Component
{
public:
    PaintMark()
    {
        setInterceptsMouseClicks (false, false);
        setBounds (0, 0, 1, 1);
    }

    void paint (juce::Graphics&) override
    {
        if (paintedAt <= 0.0)
            paintedAt = juce::Time::getMillisecondCounterHiRes();
    }

    double paintedAt = 0.0;
};

void pumpFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct WindowFigures
{
    double constructionMs = 0.0;
    double firstPaintMs = 0.0;
    double longestGapMs = 0.0;
    double longestGapEndedAt = 0.0;
    bool painted = false;
    bool artistsShown = false;
};

/** Opens a window of the instance, paints it as the window system would, then watches
    the message thread for 3 s and closes the window.
*/
WindowFigures openWindow (LarkhelmProcessor& processor)
{
    WindowFigures figures;
    PaintMark mark;

    const auto opened = juce::Time::getMillisecondCounterHiRes();
    larkhelm::test::HostedEditor<LarkhelmProcessorEditor> editor (dynamic_cast<LarkhelmProcessorEditor*> (processor.createEditorIfNeeded()));

    if (editor == nullptr)
        return figures;

    const auto constructed = juce::Time::getMillisecondCounterHiRes();
    editor->addChildComponent (mark);
    mark.setVisible (true);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);

    if (auto* peer = editor->getPeer())
        peer->performAnyPendingRepaintsNow();

    figures.painted = mark.paintedAt > 0.0;
    figures.constructionMs = constructed - opened;
    figures.firstPaintMs = mark.paintedAt - constructed;

    {
        GapRecorder recorder;
        pumpFor (3000);
        figures.longestGapMs = recorder.longest;
        figures.longestGapEndedAt = recorder.longestEndedAt;
    }

    figures.artistsShown = editor->artistDropdown.isVisible() && editor->catalogue.getChildWithName ("models").getNumChildren() > 0;
    editor->removeChildComponent (&mark);
    editor.reset();
    pumpFor (100);
    return figures;
}

void print (const char* name, const WindowFigures& f)
{
    std::printf ("%-8s construction %6.1f ms  first paint %6.1f ms  together %6.1f ms (goal <= 30)  longest gap over 3 s %6.1f ms (goal <= 20, ended %.0f ms after the paint)%s\n",
                 name, f.constructionMs, f.firstPaintMs, f.constructionMs + f.firstPaintMs, f.longestGapMs,
                 f.longestGapEndedAt, f.artistsShown ? "" : "  [no artists shown]");
}
} // namespace

int main (int argc, char** argv)
{
    const auto prepared = ! (argc > 1 && std::strcmp (argv[1], "--unprepared") == 0);

    const larkhelm::test::ScopedSandbox home ({ "larkhelm-bench" });
    juce::ScopedJuceInitialiser_GUI gui;
    ignoreXErrors();

    BenchService service (0.5, 0);

    if (! service.isReady())
        return 1;

    WindowFigures first, second;
    double prepareMs = 0.0, idleGapMs = 0.0;

    {
        auto processor = std::make_unique<LarkhelmProcessor>();
        processor->getSettings()->setValue ("token", BenchService::token());

        if (prepared)
        {
            // As a host activates a loaded instance; the user opens its window later.
            const auto start = juce::Time::getMillisecondCounterHiRes();
            processor->prepareToPlay (48000.0, 512);
            prepareMs = juce::Time::getMillisecondCounterHiRes() - start;

            GapRecorder recorder;
            pumpFor (500);
            idleGapMs = recorder.longest;
        }

        first = openWindow (*processor);

        auto another = std::make_unique<LarkhelmProcessor>();

        if (prepared)
            another->prepareToPlay (48000.0, 512);

        pumpFor (100);
        second = openWindow (*another);
        another.reset();
        processor.reset();
    }

    if (! first.painted || ! second.painted)
    {
        std::fprintf (stderr, "a window was not painted\n");
        return 1;
    }

    std::printf ("First window of a process, %s\n", prepared ? "on an instance prepared 0.5 s before" : "on an instance never prepared");

    if (prepared)
        std::printf ("prepareToPlay %6.2f ms, then the longest gap over 0.5 s before the window %6.1f ms\n", prepareMs, idleGapMs);

    print ("first", first);
    print ("second", second);
    return first.artistsShown && second.artistsShown ? 0 : 1;
}
