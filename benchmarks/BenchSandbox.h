#pragma once

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include "support/Sandbox.h"

namespace larkhelm::bench
{
/** A sandbox home for the whole run, which TMPDIR points into as well; it goes, with every
    file the benchmarks wrote there, at the end: a benchmark never touches the real home
    folder, its settings or its keyring.
*/
class Sandbox final
{
public:
    /** A folder for a benchmark's own files, inside the sandbox. */
    static juce::File folder (const juce::String& name)
    {
        auto f = juce::File (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {})).getChildFile (name);
        f.createDirectory();
        return f;
    }

private:
    test::ScopedSandbox sandbox { { "larkhelm-bench", false, true } };
};

/** The body of a benchmark program's main, run inside a sandbox. */
inline int runInSandbox (int argc, char** argv)
{
    Sandbox sandbox;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace larkhelm::bench

#define LARKHELM_BENCHMARK_MAIN() \
    int main (int argc, char** argv) { return larkhelm::bench::runInSandbox (argc, argv); }
