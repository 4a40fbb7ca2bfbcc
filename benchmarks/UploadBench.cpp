// The render's transfers on loopback, unthrottled: the peak growth of this process's
// resident memory while a ~104 MB take (590 s of 44.1 kHz stereo 16-bit) and a 460 MB
// file are uploaded (the file part is streamed from disk, so the growth should stay small),
// and the throughput of the upload and of a large result download, each against the curl
// program sending or fetching the same bytes from the same service. Prints figures.

#include "BenchSupport.h"
#include "support/Sandbox.h"

#include "service/api/ServiceRequests.h"
#include "service/net/TransferQueue.h"

#include <atomic>
#include <cstdio>
#include <thread>

using namespace larkhelm::bench;

namespace
{
constexpr double megabyte = 1.0e6;

larkhelm::UploadFields fieldsFor (const juce::File& file)
{
    larkhelm::UploadFields fields;
    fields.record = juce::ValueTree ("object");
    fields.record.setProperty ("modelIdGPU", "gpu-tenor-3", nullptr);
    fields.record.setProperty ("version", "3.0", nullptr);
    fields.artistName = "Tenor";
    fields.file = file;
    return fields;
}

/** Samples VmRSS every millisecond on a thread of its own while it lives. */
class RssSampler
{
public:
    RssSampler() : baseline (residentBytes()), peak (baseline)
    {
        thread = std::thread ([this] {
            while (running)
            {
                peak = juce::jmax (peak.load(), residentBytes());
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }

    ~RssSampler() { stop(); }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    juce::int64 growth() const { return peak.load() - baseline; }

private:
    const juce::int64 baseline;
    std::atomic<juce::int64> peak;
    std::atomic<bool> running { true };
    std::thread thread;
};

struct Timed
{
    TransferOutcome outcome;
    double seconds = 0.0;
};

Timed timedPerform (TransferQueue& queue, TransferRequest request)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    Timed timed;
    timed.outcome = queue.perform (std::move (request));
    timed.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return timed;
}

double timedCurl (const juce::StringArray& arguments)
{
    juce::ChildProcess curl;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (! curl.start (arguments, 0))
        return -1.0;

    curl.waitForProcessToFinish (600000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return curl.getExitCode() == 0 ? seconds : -1.0;
}

void measureMemory (const juce::String& label, const juce::File& file)
{
    BenchService service (0.3, 0);

    if (! service.isReady())
        return;

    TransferQueue queue;
    RssSampler sampler;
    const auto timed = timedPerform (queue, larkhelm::buildUploadRequest (fieldsFor (file), BenchService::token()));
    sampler.stop();

    std::printf ("%-28s %7.1f MB  status %d  peak RSS growth %6.2f MiB  (goal <= 32 MiB)\n", label.toRawUTF8(),
                 (double) file.getSize() / megabyte, timed.outcome.status, (double) sampler.growth() / (1024.0 * 1024.0));
}

/** The best of three runs of each, alternating, so that both see the same machine load. */
void compare (const juce::String& label, double megabytes, const std::function<double()>& ours, const std::function<double()>& theirs)
{
    double bestOurs = 1.0e9, bestCurl = 1.0e9;

    for (int run = 0; run < 3; ++run)
    {
        const auto a = ours();
        const auto b = theirs();

        if (a <= 0.0 || b <= 0.0)
        {
            std::printf ("%s: a transfer failed (ours %.3f s, curl %.3f s)\n", label.toRawUTF8(), a, b);
            return;
        }

        bestOurs = juce::jmin (bestOurs, a);
        bestCurl = juce::jmin (bestCurl, b);
    }

    const auto oursRate = megabytes / bestOurs;
    const auto curlRate = megabytes / bestCurl;
    std::printf ("%-28s ours %8.1f MB/s  curl %8.1f MB/s  ratio %.2f  (goal >= 0.90)\n", label.toRawUTF8(), oursRate, curlRate,
                 oursRate / curlRate);
}
} // namespace

int main()
{
    const larkhelm::test::ScopedSandbox home ({ "larkhelm-bench" });
    const auto folder = home.folder().getChildFile ("files");
    folder.createDirectory();

    const auto take = folder.getChildFile ("Take 590s.wav");
    const auto huge = folder.getChildFile ("Huge 460MB.wav");

    if (! writeSilentWav (take, 2, 44100.0, (juce::int64) 590 * 44100 * 4) || ! writeFilledFile (huge, (juce::int64) 460 * 1000 * 1000))
    {
        std::fprintf (stderr, "cannot write the files to upload\n");
        return 1;
    }

    std::printf ("Upload memory (TransferQueue::perform of buildUploadRequest, loopback, unthrottled)\n");
    measureMemory ("590 s stereo WAV", take);
    measureMemory ("460 MB file", huge);

    // Each transfer gets a service of its own: the service converts every take it receives
    // on a thread, which would otherwise load the machine during the next measurement.
    std::printf ("\nThroughput on loopback, best of 3\n");
    TransferQueue queue;
    const auto takeMB = (double) take.getSize() / megabyte;

    compare (
        "upload 590 s WAV", takeMB,
        [&] {
            BenchService service (0.3, 0);
            const auto timed = timedPerform (queue, larkhelm::buildUploadRequest (fieldsFor (take), BenchService::token()));
            return timed.outcome.status == 200 ? timed.seconds : -1.0;
        },
        [&] {
            BenchService service (0.3, 0);
            return timedCurl ({ "curl", "-s", "-f", "-o", "/dev/null", "-H", "Authorization: Bearer " + BenchService::token(),
                                "-F", "modelIdGPU=gpu-tenor-3", "-F", "auto_transpose=false", "-F", "transpose=0",
                                "-F", "modelVersion=3.0", "-F", "artistName=Tenor",
                                "-F", "upload=@" + take.getFullPathName() + ";type=audio/wav", service.uploadUrl() });
        });

    // A result as large as the take, served as a file by the service.
    juce::MemoryBlock resultBytes;
    take.loadFileAsData (resultBytes);
    const auto target = folder.getChildFile ("Result.wav");

    const auto download = [&] (const std::function<double (const juce::String& url)>& fetch) {
        BenchService service (0.3, 0);

        if (! service.putFile ("/results/bench/Result.wav", resultBytes))
            return -1.0;

        target.deleteFile();
        const auto seconds = fetch (service.baseUrl() + "results/bench/Result.wav");
        return target.getSize() == (juce::int64) resultBytes.getSize() ? seconds : -1.0;
    };

    compare (
        "download 104 MB result", takeMB,
        [&] {
            return download ([&] (const juce::String& url) {
                const auto timed = timedPerform (queue, larkhelm::buildFileDownload (juce::URL (url), target));
                return timed.outcome.isComplete2xx() ? timed.seconds : -1.0;
            });
        },
        [&] {
            return download ([&] (const juce::String& url) { return timedCurl ({ "curl", "-s", "-f", "-o", target.getFullPathName(), url }); });
        });

    return 0;
}
