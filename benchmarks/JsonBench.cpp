// The catalogue answer of 10,000 artists (about 7 MB): juce::JSON::parse alone, the
// conversion of the parsed value into a tree, the nesting check that runs before the
// parse, JsonToJuceReader::parse doing all three, and the whole catalogue fetch from
// larkhelm-devservice on loopback. Prints the time per answer.

#include <benchmark/benchmark.h>

#include "BenchSandbox.h"
#include "BenchSupport.h"
#include "catalogue/CatalogueFetch.h"
#include "service/api/JsonToJuceReader.h"

namespace
{
// Built on the first call and then handed out by reference, so every benchmark here reads the same
// bytes.
const juce::String& catalogueText()
{
    static const juce::String text = [] {
        // The fixed seed repeats the same draws in each run, which keeps the text identical and
        // the times comparable.
        juce::Random random (42);
        juce::MemoryOutputStream out;
        out << "{\"models\": [";

        for (int i = 0; i < 10000; ++i)
        {
            juce::String bio;

            // A sentence has 39 to 41 characters, depending on the digits drawn, so ten are always
            // needed: nine reach 369 at most, ten at least 390.
            while (bio.length() < 380)
                bio << "Sings " << random.nextInt (1000) << " songs in a warm, bright voice. ";

            // The comma goes before each record but the first, because JSON allows none after the
            // last. The version is left unquoted, so draws of 3 and 7 give the number 3.7.
            out << (i > 0 ? "," : "")
                << "{\"artistName\": \"Artist " << i << "\""
                << ", \"modelIdGPU\": \"gpu-" << juce::String::toHexString (random.nextInt64()) << "\""
                << ", \"modelId\": \"cpu-" << juce::String::toHexString (random.nextInt64()) << "\""
                << ", \"version\": " << random.nextInt (9) << "." << random.nextInt (9)
                << ", \"id\": " << i
                << ", \"imageThumbnail\": \"https://cdn.larkhelm.example/images/artist " << i << ".png\""
                << ", \"audioPreviewUrl\": \"https://cdn.larkhelm.example/previews/artist " << i << ".mp3\""
                << ", \"bio\": \"" << bio << "\""
                << ", \"tags\": [\"pop\", \"rock\"]}";
        }

        // This count repeats the loop's bound, and wholeCatalogueFetch checks for the same 10000:
        // change all three together.
        out << "], \"count\": 10000}";
        return out.toString();
    }();

    return text;
}

void setBytes (benchmark::State& state)
{
    // Call this after the timed loop, when the iteration count is final. The product needs 64
    // bits: at about 7 MB an answer, 32 bits would overflow after some 300 iterations.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) catalogueText().getNumBytesAsUTF8());
    state.counters["answer_MB"] = (double) catalogueText().getNumBytesAsUTF8() / 1.0e6;
}

void jsonParseAlone (benchmark::State& state)
{
    for (auto _ : state)
    {
        // Declared inside the loop, so freeing the previous pass's value counts towards the time.
        juce::var parsed;
        benchmark::DoNotOptimize (juce::JSON::parse (catalogueText(), parsed).wasOk());
    }

    setBytes (state);
}

void conversionAlone (benchmark::State& state)
{
    juce::var parsed;
    juce::JSON::parse (catalogueText(), parsed);

    for (auto _ : state)
    {
        juce::ValueTree tree ("online_models");
        JsonToJuceReader::convertObject (parsed, tree, 0);
        benchmark::DoNotOptimize (tree.getNumChildren());

        state.PauseTiming();
        // Lets go of the nodes while the clock is stopped; otherwise the destructor would free
        // them in timed code.
        tree = {};
        state.ResumeTiming();
    }

    setBytes (state);
}

void nestingCheck (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (JsonToJuceReader::isWithinParserLimits (catalogueText()));

    setBytes (state);
}

void readerParse (benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new tree for each pass keeps results from piling up. Its destruction is timed here,
        // unlike in conversionAlone.
        juce::ValueTree tree ("online_models");
        JsonToJuceReader reader;
        benchmark::DoNotOptimize (reader.parse (catalogueText(), tree));
    }

    setBytes (state);
}
void wholeCatalogueFetch (benchmark::State& state)
{
    // No job runs here, and the answers come without added latency.
    larkhelm::bench::BenchService service (0.0, 0);

    if (! service.isReady())
    {
        state.SkipWithError ("larkhelm-devservice did not start");
        return;
    }

    const auto& text = catalogueText();

    // The size is in bytes, without the terminating null. An empty reply counts as a refusal.
    if (service.control ("POST", "_control/catalogue", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())).isEmpty())
    {
        state.SkipWithError ("larkhelm-devservice did not take the catalogue");
        return;
    }

    for (auto _ : state)
    {
        juce::ValueTree catalogue ("models");
        const auto outcome = larkhelm::fetchCatalogueInto (catalogue, larkhelm::bench::BenchService::token());

        // A missing list fails as well, since an invalid tree reports no children.
        if (outcome != larkhelm::CatalogueOutcome::accepted || catalogue.getChildWithName ("models").getNumChildren() != 10000)
        {
            state.SkipWithError ("the catalogue was not accepted");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }

    setBytes (state);
}
} // namespace

BENCHMARK (jsonParseAlone)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (conversionAlone)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (nestingCheck)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (readerParse)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
// Wall time is used because the service works in another process, whose share this thread's CPU
// time would miss.
BENCHMARK (wholeCatalogueFetch)->Unit (benchmark::kMillisecond)->UseRealTime()->Repetitions (5)->ReportAggregatesOnly (true);

LARKHELM_BENCHMARK_MAIN()
