#include <gtest/gtest.h>

#include "editor/WindowResources.h"
#include "processor/LarkhelmProcessor.h"
#include "support/SandboxHome.h"

#include <thread>

using namespace larkhelm::test;

namespace
{
using SharedResources = juce::SharedResourcePointer<WindowResources>;

int partsPrepared()
{
    const auto held = SharedResources::getSharedObjectWithoutCreating();
    return held.has_value() ? held->get().getNumPrepared() : -1;
}
} // namespace

// Each test runs in a process of its own, so its first window resources are its own. The
// suite has no "threads" label: a preparation that started a thread would fail it.
TEST (WindowPreparation, AnActivatedInstancePreparesEveryPartOnceOnTheMessageThread)
{
    const auto parsedBefore = WindowResources::getNumWordmarksParsed();
    auto processor = std::make_unique<LarkhelmProcessor>();
    EXPECT_EQ (partsPrepared(), -1) << "a created instance makes nothing";

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (partsPrepared(), -1) << "prepareToPlay only asks; the message thread makes them";

    ASSERT_TRUE (runUntil ([] { return partsPrepared() == WindowResources::numParts; }, 10000));
    EXPECT_EQ (WindowResources::getNumWordmarksParsed(), parsedBefore + 1);

    // A second activation, and a second instance, make nothing again.
    processor->releaseResources();
    processor->prepareToPlay (44100.0, 256);
    auto another = std::make_unique<LarkhelmProcessor>();
    another->prepareToPlay (48000.0, 512);
    pumpMessages (200);
    EXPECT_EQ (WindowResources::getNumWordmarksParsed(), parsedBefore + 1);

    {
        SharedResources shared;
        EXPECT_NE (shared->createWordmark(), nullptr);
        EXPECT_EQ (WindowResources::getNumWordmarksParsed(), parsedBefore + 1) << "a window gets a copy";
    }

    // The last instance lets them go.
    another.reset();
    EXPECT_EQ (partsPrepared(), WindowResources::numParts);
    processor.reset();
    EXPECT_EQ (partsPrepared(), -1);
}

TEST (WindowPreparation, AnInstanceGoneBeforeTheMessagesRunPreparesNothing)
{
    const auto parsedBefore = WindowResources::getNumWordmarksParsed();

    // As a host that activates an instance while it scans, then destroys it at once.
    for (int i = 0; i < 10; ++i)
    {
        LarkhelmProcessor processor;
        processor.prepareToPlay (48000.0, 512);
    }

    pumpMessages (300);
    EXPECT_EQ (partsPrepared(), -1);
    EXPECT_EQ (WindowResources::getNumWordmarksParsed(), parsedBefore);
}

// A host may activate and destroy an instance on a thread of its own while the message
// thread runs the preparation; the teardown then waits for the message thread's lock.
TEST (WindowPreparationTeardown, AHostThreadActivatesAndDestroysTheInstanceWhilePartsAreMade)
{
    for (int i = 0; i < 20; ++i)
    {
        auto processor = std::make_unique<LarkhelmProcessor>();
        std::atomic<bool> finished { false };

        std::thread host ([&] {
            processor->prepareToPlay (48000.0, 512);
            juce::Thread::sleep (i % 5);
            processor.reset();
            finished = true;
        });

        runUntil ([&] { return finished.load(); }, 10000);
        host.join();
        ASSERT_TRUE (finished.load());
        pumpMessages (20);
        EXPECT_EQ (partsPrepared(), -1) << "round " << i;
    }
}
