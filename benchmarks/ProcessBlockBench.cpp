// processBlock at 48 kHz with 512-sample stereo blocks: pass-through alone, and with a
// 44.1 kHz WAV preview installed. Prints the time per block and its share of the
// block's real-time budget (512 / 48000 s = 10.67 ms).
//
// switchBetweenResults: two 44.1 kHz results of the track play in turn, switched in time
// every 16 blocks. Prints the slowest block that took a switch over (and the slowest of
// all) as shares of the budget, the heap allocations made inside those blocks, and how
// many switches were not yet heard alone at the end of the block that took them over.

#include <benchmark/benchmark.h>

#include "BenchSandbox.h"
#include "processor/LarkhelmProcessor.h"
#include "support/AllocationCounter.h"

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// In nanoseconds, like the elapsed time it is compared with in run.
constexpr double budgetNs = blockSize / sampleRate * 1.0e9;

// Made on first use and not at program start, because the folder comes from TMPDIR, which points
// into the sandbox only once main has set it up.
juce::File previewFile()
{
    static const juce::File file = [] {
        auto f = larkhelm::bench::Sandbox::folder ("preview").getChildFile ("preview.wav");
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (f.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
        // The writer owns the stream now and deletes it; keeping it here as well would delete it
        // twice.
        stream.release();

        juce::AudioBuffer<float> buffer (2, 44100 * 60);
        // A sine at half of full scale, about 351 Hz at this rate (0.05 radians per sample), the
        // same in both channels.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f)), buffer.setSample (1, i, buffer.getSample (0, i));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        // The writer is destroyed on return, which completes the WAV header before anyone gets the
        // file.
        return f;
    }();
    return file;
}

// Each call builds and prepares its own processor, so no state passes from one repetition to the
// next.
void run (benchmark::State& state, bool withPreview)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    if (withPreview)
        processor->togglePreview (previewFile());

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        // The buffer is not refilled: what one call leaves in it is the input of the next.
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const auto elapsedNs = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    // If 1000 blocks take 10 ms, one takes 10000 ns, which is about 0.094 percent of the budget.
    state.counters["budget_percent"] = 100.0 * elapsedNs / (double) state.iterations() / budgetNs;
    // The processor has to go while the JUCE initialiser above is still alive.
    processor.reset();
}

/** A result that holds one level throughout, so that a block's last sample tells which
    result it came from.
*/
juce::File levelFile (const char* name, float level)
{
    auto f = larkhelm::bench::Sandbox::folder ("results").getChildFile (name);
    f.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (f.createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
    stream.release();

    juce::AudioBuffer<float> buffer (2, 44100 * 60);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, buffer.getNumSamples());
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return f;
}

void switchBetweenResults (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);

    const float levels[2] = { 0.5f, -0.5f };
    juce::String keys[2];

    for (int i = 0; i < 2; ++i)
    {
        larkhelm::RenderRecord render;
        render.state = larkhelm::RenderState::done;
        render.result = levelFile (i == 0 ? "a.wav" : "b.wav", levels[i]);
        keys[i] = processor->getDocument().addRender (render);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor->playResult (keys[0]);

    double slowestSwitchNs = 0.0, slowestNs = 0.0, totalNs = 0.0;
    std::size_t allocations = 0;
    int switches = 0, late = 0, playing = 0;
    juce::int64 blocks = 0;

    for (auto _ : state)
    {
        const auto switching = blocks % 16 == 15;

        if (switching)
        {
            // The message thread's part, outside the audio thread's time.
            state.PauseTiming();
            playing = 1 - playing;
            processor->playResult (keys[playing]);
            state.ResumeTiming();
        }

        std::optional<larkhelm::test::ScopedAllocationCounter> counter;

        if (switching && larkhelm::test::ScopedAllocationCounter::isSupported())
            counter.emplace();

        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        const auto ns = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();

        if (counter.has_value())
        {
            allocations += counter->count();
            counter.reset();
        }

        totalNs += ns;
        slowestNs = std::max (slowestNs, ns);

        if (switching)
        {
            ++switches;
            slowestSwitchNs = std::max (slowestSwitchNs, ns);

            if (std::abs (buffer.getSample (0, blockSize - 1) - levels[playing]) > 1.0e-3f)
                ++late;
        }

        ++blocks;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["budget_percent"] = 100.0 * totalNs / (double) blocks / budgetNs;
    state.counters["slowest_switch_budget_percent"] = 100.0 * slowestSwitchNs / budgetNs;
    state.counters["slowest_block_budget_percent"] = 100.0 * slowestNs / budgetNs;
    state.counters["switch_allocations"] = (double) allocations;
    state.counters["switches"] = switches;
    state.counters["switches_not_heard_within_the_block"] = late;
    processor.reset();
}

void passThrough (benchmark::State& state) { run (state, false); }
void withPreview (benchmark::State& state) { run (state, true); }
} // namespace

BENCHMARK (passThrough)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (withPreview)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (switchBetweenResults)->Iterations (16 * 200)->Repetitions (5);

LARKHELM_BENCHMARK_MAIN()
