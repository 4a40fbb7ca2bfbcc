// What a host pays when it saves or restores a project: getStateInformation and
// setStateInformation of an instance holding 200 renders, on the message thread, where
// hosts call them (some after every edit). Goal: at most 1 ms each.

#include <benchmark/benchmark.h>

#include "BenchSandbox.h"
#include "processor/LarkhelmProcessor.h"

namespace
{
constexpr int numRenders = 200;

void fillTrack (larkhelm::TrackDocument& document)
{
    const auto takes = larkhelm::bench::Sandbox::folder ("state").getChildFile ("Larkhelm").getChildFile ("Takes");
    const auto take = takes.getChildFile ("Take 2027-01-02 10-11-12.wav");
    document.addTake (take);
    document.chooseFile (take);
    document.chooseArtist ("gpu-tenor-1", "Tenor");
    document.setPitch (3);

    const char* artists[] = { "Tenor", "Soprano", "Alto", "Baritone" };

    for (int i = 0; i < numRenders; ++i)
    {
        larkhelm::RenderRecord render;
        render.input = take;
        render.artistId = juce::String ("gpu-") + artists[i % 4];
        render.artistName = artists[i % 4];
        // Cycles through -12 to 12: index 0 gives -12, index 24 gives 12 and index 25 starts again
        // at -12.
        render.pitch = i % 25 - 12;
        render.started = juce::Time (1767225600000 + i * 60000);
        render.jobId = 100000 + i;
        // Seeding with the index gives a render the same hash on every run, so the saved data does
        // not vary with it.
        render.inferHash = juce::String::toHexString (juce::Random (i).nextInt64());
        render.state = larkhelm::RenderState::done;
        render.result = takes.getParentDirectory().getChildFile ("Take 2027-01-02 10-11-12 (" + render.artistName + ") " + juce::String (i) + ".wav");
        document.addRender (render);
    }
}

void getState (benchmark::State& state)
{
    // Declared before the processor so that it is destroyed after it: JUCE's message manager must
    // outlive what uses it.
    juce::ScopedJuceInitialiser_GUI juce;
    LarkhelmProcessor processor;
    fillTrack (processor.getDocument());
    juce::MemoryBlock block;

    for (auto _ : state)
    {
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    state.counters["bytes"] = (double) block.getSize();
}

void setState (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock block;
    {
        // The saving instance has a scope of its own and is gone before the measured one is made;
        // only the block carries its state over.
        LarkhelmProcessor saved;
        fillTrack (saved.getDocument());
        saved.getStateInformation (block);
    }

    LarkhelmProcessor processor;

    // The same bytes are restored on every pass, so from the second pass on the processor has
    // already been given this state.
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());

    // Read after the timing loop, to compare with the 200 stored: a fast time with a lower count
    // would mean lost renders.
    state.counters["renders"] = (double) processor.getDocument().getContents().renders.size();
}
} // namespace

BENCHMARK (getState)->Name ("getStateInformation/200renders")->Unit (benchmark::kMicrosecond);
BENCHMARK (setState)->Name ("setStateInformation/200renders")->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return larkhelm::bench::runInSandbox (argc, argv);
}
