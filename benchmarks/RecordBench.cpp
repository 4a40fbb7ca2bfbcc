// Recording: processBlock while a take records and a preview plays at once (48 kHz,
// 512-sample stereo blocks), with its median and 1-in-1000 time as shares of the block's
// real-time budget; and a ten-minute take at 96 kHz stereo in 32-sample blocks, fed at
// the device's pace, with the samples lost and the writer thread's CPU share.
//
// LARKHELM_BENCH_SPEED=4 feeds the long take four times faster than real time (2.5
// minutes instead of ten); a take that loses nothing at that pace loses nothing live.

#include <benchmark/benchmark.h>

#include "BenchSandbox.h"
#include "processor/LarkhelmProcessor.h"

#include <algorithm>
#include <unistd.h>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
/** A host's transport during playback, as a host that gives no position has it. */
struct Playing final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }
};

juce::File sineWav (const juce::String& name, double rate, double seconds)
{
    auto f = larkhelm::bench::Sandbox::folder ("record").getChildFile (name);
    juce::WavAudioFormat wav;
    auto stream = f.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    stream.release();

    juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.05f));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return f;
}

/** The CPU time (user and system) a thread of this process has used, by its name. */
double threadCpuSeconds (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != name)
            continue;

        // Fields 14 and 15 of stat, after the name in brackets, in clock ticks.
        const auto stat = task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false);
        const auto fields = juce::StringArray::fromTokens (stat, " ", {});
        return (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / (double) ::sysconf (_SC_CLK_TCK);
    }

    return -1.0;
}

double percentile (std::vector<double> values, double share)
{
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, (size_t) (share * (double) values.size()))];
}

void recordingAndPreview (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr double budgetNs = block / rate * 1.0e9;

    juce::ScopedJuceInitialiser_GUI juce;
    Playing playHead;
    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->setPlayConfigDetails (2, 2, rate, block);
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (rate, block);
    processor->togglePreview (sineWav ("preview.wav", 44100.0, 120.0));

    auto& recorder = processor->getTakeRecorder();
    recorder.arm (larkhelm::bench::Sandbox::folder ("record").getChildFile ("take.wav"));

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<double> times;
    times.reserve ((size_t) state.max_iterations);

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        times.push_back (std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        // Real time: the writer and the read-ahead get the time a device would leave them.
        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
        state.ResumeTiming();
    }

    state.counters["median_budget_percent"] = 100.0 * percentile (times, 0.5) / budgetNs;
    state.counters["p999_budget_percent"] = 100.0 * percentile (times, 0.999) / budgetNs;
    state.counters["recording"] = recorder.getState() == TakeRecorder::State::recording ? 1.0 : 0.0;
    state.counters["samples_lost"] = (double) recorder.getSamplesLost();

    recorder.stop();
    processor->setPlayHead (nullptr);
    processor.reset();
}

void tenMinutesAt96k (benchmark::State& state)
{
    constexpr double rate = 96000.0;
    constexpr int block = 32;
    const auto speed = juce::jmax (1.0, juce::SystemStats::getEnvironmentVariable ("LARKHELM_BENCH_SPEED", "1").getDoubleValue());

    juce::ScopedJuceInitialiser_GUI juce;
    Playing playHead;
    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->setPlayConfigDetails (2, 2, rate, block);
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (rate, block);

    auto& recorder = processor->getTakeRecorder();
    const auto take = larkhelm::bench::Sandbox::folder ("record").getChildFile ("ten-minutes.wav");

    for (auto _ : state)
    {
        recorder.arm (take);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto blocks = (juce::int64) (TakeRecorder::maxTakeSeconds * rate / block) - 1;
        const auto period = std::chrono::duration<double> (block / rate / speed);
        const auto start = std::chrono::steady_clock::now();

        for (juce::int64 i = 0; i < blocks; ++i)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), (float) (i % 100) * 0.001f, block);
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_until (start + std::chrono::duration_cast<std::chrono::steady_clock::duration> (period * (double) (i + 1)));
        }

        const auto wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.counters["writer_cpu_percent"] = 100.0 * threadCpuSeconds ("take-writer") / wallSeconds;
        state.counters["samples_lost"] = (double) recorder.getSamplesLost();
        state.counters["speed"] = speed;

        recorder.stop();
        while (recorder.isActive())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    processor->setPlayHead (nullptr);
    processor.reset();
}
} // namespace

BENCHMARK (recordingAndPreview)->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (tenMinutesAt96k)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();

LARKHELM_BENCHMARK_MAIN()
