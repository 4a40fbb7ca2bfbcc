#include <gtest/gtest.h>

#include "service/api/CatalogueIds.h"
#include "editor/EditorFixtures.h"
#include "processor/LarkhelmProcessor.h"
#include "service/api/RenderJob.h"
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
