// processBlock at 48 kHz with 512-sample stereo blocks: pass-through alone, and with a
// 44.1 kHz WAV preview installed. Prints the time per block and its share of the
// block's real-time budget (512 / 48000 s = 10.67 ms).

#include <benchmark/benchmark.h>

#include "BenchSandbox.h"
#include "processor/LarkhelmProcessor.h"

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

void passThrough (benchmark::State& state) { run (state, false); }
void withPreview (benchmark::State& state) { run (state, true); }
} // namespace

BENCHMARK (passThrough)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (withPreview)->Repetitions (9)->ReportAggregatesOnly (true);

LARKHELM_BENCHMARK_MAIN()
