// What an open window costs while nothing happens, with the track holding 50 finished
// renders: the share of one core the whole process uses (getrusage, every thread) over
// 5 s with the main view shown, then with the renders list open over it (goal: 0.5 % at
// most), each three times; then the list alone in a window of its own, without the main
// view's clocks under it. Prints every figure and the medians. No token is held, so
// nothing goes to the network. Needs an X display (run it under xvfb-run).

#include "BenchSupport.h"
#include "support/HostedEditor.h"
#include "support/Sandbox.h"

#include "editor/LarkhelmProcessorEditor.h"
#include "processor/LarkhelmProcessor.h"
#include "service/track/TrackState.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace larkhelm::bench;

namespace
{
constexpr int numRenders = 50;
constexpr int measureMs = 5000;

double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The process's CPU over the next measureMs of an idle message loop, as % of one core. */
double idleCpuPercent()
{
    const auto cpuBefore = cpuSeconds();
    const auto wallBefore = juce::Time::getMillisecondCounterHiRes();
    pump (measureMs);
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
    return 100.0 * (cpuSeconds() - cpuBefore) / wallSeconds;
}

bool writeResult (const juce::File& file, int seed)
{
    juce::AudioBuffer<float> audio (2, 44100 * 2);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, 0.5f * std::sin ((float) i * 0.01f * (float) (seed % 7 + 1)));

    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main()
{
    const larkhelm::test::ScopedSandbox home ({ "larkhelm-bench" });
    juce::ScopedJuceInitialiser_GUI gui;

    larkhelm::TrackContents track;

    for (int i = 0; i < numRenders; ++i)
    {
        larkhelm::RenderRecord render;
        render.key = juce::Uuid().toDashedString();
        render.artistName = "Artist " + juce::String (i);
        render.state = larkhelm::RenderState::done;
        render.started = juce::Time::getCurrentTime();
        render.result = home.folder().getChildFile ("Take (Artist " + juce::String (i) + ").wav");

        if (! writeResult (render.result, i))
            return 1;

        track.renders.push_back (render);
    }

    auto processor = std::make_unique<LarkhelmProcessor>();
    const auto block = larkhelm::writeTrackState (track);
    processor->setStateInformation (block.getData(), (int) block.getSize());

    larkhelm::test::HostedEditor<LarkhelmProcessorEditor> editor (dynamic_cast<LarkhelmProcessorEditor*> (processor->createEditorIfNeeded()));

    if (editor == nullptr)
        return 1;

    editor->setTopLeftPosition (40, 40);
    ignoreXErrors();
    editor->addToDesktop (0);
    editor->setVisible (true);
    ignoreXErrors();

    // The keyring answers and the window settles.
    pump (1500);

    std::vector<double> mainView, listOpen;

    for (int round = 0; round < 3; ++round)
    {
        editor->showRendersList (false);
        pump (300);
        mainView.push_back (idleCpuPercent());

        editor->showRendersList (true);

        // The rows on screen have read their waveforms before the measurement.
        pump (1500);
        listOpen.push_back (idleCpuPercent());
    }

    editor.reset();

    // The list alone: what it costs by itself.
    std::vector<double> listAlone;
    {
        juce::Component window;
        RendersList list (*processor);
        window.setSize (500, 540);
        window.addAndMakeVisible (list);
        list.setBounds (window.getLocalBounds());
        window.setTopLeftPosition (40, 40);
        window.addToDesktop (0);
        window.setVisible (true);
        ignoreXErrors();
        pump (1500);

        for (int round = 0; round < 3; ++round)
            listAlone.push_back (idleCpuPercent());
    }

    for (int round = 0; round < 3; ++round)
        std::printf ("round %d: main view %.3f %% of a core, renders list of %d open over it %.3f %%, the list alone %.3f %%\n", round + 1,
                     mainView[(size_t) round], numRenders, listOpen[(size_t) round], listAlone[(size_t) round]);

    std::printf ("median: main view %.3f %%, renders list open over it %.3f %%, the list alone %.3f %% (goal 0.5 %%)\n", median (mainView),
                 median (listOpen), median (listAlone));
    return 0;
}
