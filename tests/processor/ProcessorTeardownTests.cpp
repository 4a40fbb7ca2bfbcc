#include <gtest/gtest.h>

#include "catalogue/ServiceSession.h"
#include "service/api/CatalogueIds.h"
#include "editor/EditorFixtures.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/RenderJob.h"
#include "service/threads/ThreadPresence.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"

#include <atomic>
#include <thread>

using namespace larkhelm::test;

TEST (ProcessorTeardown, AHostThreadDestroysTheProcessorWhileItsJobPolls)
{
    ScopedDevService::Options options;
    options.jobSeconds = 30.0;
    ScopedDevService service (options);

    auto processor = std::make_unique<LarkhelmProcessor>();
    auto& job = processor->getRenderJob();
    const auto results = freshFolder ("teardown-results");
    job.resultFolder = results;

    larkhelm::UploadFields fields;
    fields.record = juce::ValueTree (ids::object);
    fields.record.setProperty (ids::modelIdGPU, "gpu-tenor", nullptr);
    fields.artistName = "Tenor";
    fields.file = writeTake ("Take 1.wav");
    job.start (fields, service.token());

    ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("poll").size() >= 2; }, 20000));

    // As an LV2 host may: the plug-in goes on a thread of the host's, while this (the
    // message) thread keeps handling the job's messages.
    std::atomic<bool> destroyed { false };
    std::thread host ([&] {
        processor.reset();
        destroyed = true;
    });

    const auto joined = runUntil ([&] { return destroyed.load(); }, 10000);
    host.join();
    ASSERT_TRUE (joined);

    // Nothing polls any more, and nothing of the job was left behind.
    const auto polls = service.requestsTo ("poll").size();
    pumpMessages (300);
    EXPECT_EQ (service.requestsTo ("poll").size(), polls);
    EXPECT_TRUE (results.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no).isEmpty());
}

namespace
{
/** The names the kernel lists for the process's threads. */
juce::StringArray threadNames()
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        names.add (entry.getFile().getChildFile ("comm").loadFileAsString().trim());

    return names;
}
} // namespace

TEST (ProcessorTeardown, NoThreadOfOursIsLeftOnceTheLastProcessorIsGone)
{
    ASSERT_EQ (ThreadPresence::countLive(), 0);

    ScopedDevService::Options options;
    options.jobSeconds = 30.0;
    ScopedDevService service (options);
    ASSERT_TRUE (service.isRunning());
    service.setFault ("clip", "hold"); // the downloader waits for its first clip

    auto processor = std::make_unique<LarkhelmProcessor>();
    processor->prepareToPlay (48000.0, 512);

    // The token typed: the catalogue comes, the token is stored on the keyring's thread,
    // the downloader and the picture decoder start.
    processor->getSession().setTypedToken (service.token());
    ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("clip").size() > 0; }, 20000)) << "the downloader runs";

    // A take records (with no play head, at once) and a preview plays.
    auto& recorder = processor->getTakeRecorder();
    ASSERT_TRUE (recorder.arm (freshFolder ("teardown-take").getChildFile ("Take.wav")));
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        block.clear();
        processor->processBlock (block, midi);
    }
    ASSERT_TRUE (runUntil ([&] { return recorder.getSamplesWritten() > 0; }, 10000)) << "the take's writer runs";
    ASSERT_TRUE (processor->togglePreview (writeTake ("Preview.wav", 2.0)));

    // A render's job is polled.
    auto& job = processor->getRenderJob();
    job.resultFolder = freshFolder ("teardown-all-results");
    larkhelm::UploadFields fields;
    fields.record = juce::ValueTree (ids::object);
    fields.record.setProperty (ids::modelIdGPU, "gpu-tenor", nullptr);
    fields.artistName = "Tenor";
    fields.file = writeTake ("Take 1.wav");
    job.start (fields, service.token());
    ASSERT_TRUE (runUntil ([&] { return service.requestsTo ("poll").size() >= 1; }, 20000)) << "the job is polled";

    // The transfer worker, the take's writer, the read-ahead, the token's keeper, the
    // downloader and the picture decoder.
    EXPECT_EQ (ThreadPresence::countLive(), 6);
    const auto namedOnes = { "transfers", "take-writer", "token-keeper", "Artist pictures" };
    for (const auto* name : namedOnes)
        EXPECT_TRUE (threadNames().contains (name)) << name << " runs";

    processor.reset();

    // At once: nothing is waited for here.
    EXPECT_EQ (ThreadPresence::countLive(), 0);
    const auto left = threadNames();
    for (const auto* name : namedOnes)
        EXPECT_FALSE (left.contains (name)) << name << " is left";
}
