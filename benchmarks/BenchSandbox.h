#pragma once

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace larkhelm::bench
{
/** Points HOME and the XDG folders at a fresh temporary folder for the whole run and
    removes it, with every file the benchmarks wrote there, at the end: a benchmark
    never touches the real home folder, its settings or its keyring.
*/
class Sandbox final
{
public:
    Sandbox()
    {
        const char* tmp = std::getenv ("TMPDIR");
        std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/larkhelm-bench-XXXXXX";

        if (::mkdtemp (pattern.data()) == nullptr)
        {
            std::fprintf (stderr, "cannot create a sandbox home\n");
            std::abort();
        }

        path = pattern;
        const auto home = path + "/home";
        std::filesystem::create_directories (home + "/Desktop");

        ::setenv ("HOME", home.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv ("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
        ::setenv ("TMPDIR", path.c_str(), 1);
    }

    ~Sandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    /** A folder for a benchmark's own files, inside the sandbox. */
    static juce::File folder (const juce::String& name)
    {
        auto f = juce::File (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {})).getChildFile (name);
        f.createDirectory();
        return f;
    }

private:
    std::string path;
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
