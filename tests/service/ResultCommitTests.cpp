// Committing a downloaded file (finish, flush, name, flush the folder) while other things
// happen: a cancel, other transfers. The commit is held at a latch and the tests check the
// order of events, never how long anything took.

#include <gtest/gtest.h>

#include "service/api/CatalogueIds.h"
#include "service/api/RenderJob.h"
#include "service/api/ServiceRequests.h"
#include "service/net/CommitSteps.h"
#include "service/net/TransferQueue.h"
#include "service/storage/ResultFile.h"
#include "support/CommitHold.h"
#include "support/EventLog.h"
#include "support/FolderEntries.h"
#include "support/TenorUpload.h"
#include "support/SandboxHome.h"
#include "support/ScopedDevService.h"
#include "support/TestAudio.h"

#include <atomic>
#include <mutex>

using larkhelm::commitSteps::Step;
using larkhelm::test::EventLog;
using larkhelm::test::Latch;
using larkhelm::test::namesIn;
using larkhelm::test::ScopedCommitHold;
using larkhelm::test::ScopedDevService;
using larkhelm::test::tenorFields;

namespace
{
// Repeats a to z, byte 26 being a again, so a saved file can be compared with what was served and
// a zeroed or cut one shows.
juce::MemoryBlock someBytes (size_t size)
{
    juce::MemoryBlock block (size);

    for (size_t i = 0; i < size; ++i)
        static_cast<char*> (block.getData())[i] = (char) ('a' + i % 26);

    return block;
}

/** Starts a transfer on the queue whose outcome is logged and kept. */
struct Started
{
    TransferQueue::Id id = 0;
    // Signalled last in the callback, so once a wait on it succeeds, outcome and the log entry are
    // in place.
    juce::WaitableEvent ended;
    TransferOutcome outcome;
};

// started and log are captured by reference and must live until ended is signalled, so a test has
// to wait for that before it leaves. name and whenFinished are copied.
void start (TransferQueue& queue, TransferRequest request, Started& started, EventLog& log, const juce::String& name,
            std::function<void()> whenFinished = {})
{
    started.id = queue.start (std::move (request), { {}, [&started, &log, name, whenFinished] (TransferOutcome o) {
                                                        // Runs before the ending is logged or signalled, so
                                                        // a hook that blocks here keeps the callback open
                                                        // and the waiter waiting.
                                                        if (whenFinished != nullptr)
                                                            whenFinished();

                                                        started.outcome = std::move (o);
                                                        log.add (name + " ended");
                                                        started.ended.signal();
                                                    } });
}
} // namespace

// The finishFile hook parks the transfer inside its commit, the test thread cancels, and the log
// tells whether cancel waited. Had it waited, the release further down could not have come, and
// "commit gave up waiting" would stand before "cancel returned".
TEST (ResultCommit, ACancelDuringTheCommitReturnsAtOnceAndNamesNothing)
{
    ScopedDevService service;
    service.putFile ("/results/9/take.wav", someBytes (65536));
    const auto folder = larkhelm::test::freshFolder ("commit-cancel");

    // The commit's first step, on the body in its temporary file, is held.
    EventLog log;
    // Declared before the queue, as log is, so both outlive it; the hook holds them by reference.
    Latch latch;
    auto request = larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/9/take.wav"), folder.getChildFile ("take.wav"));
    request.numberIfTaken = true;
    request.finishFile = [&] (const juce::File&) {
        log.add ("commit held");
        log.add (latch.hold() ? "commit released" : "commit gave up waiting");
        // True lets the commit go on, so it is the cancel that stops it and not a failed step.
        return true;
    };

    TransferQueue queue;
    Started download;
    start (queue, std::move (request), download, log, "download");
    // A cancel sent before the hook is reached would meet the transfer outside its commit, which
    // is another case.
    ASSERT_TRUE (latch.reached.wait (10000));

    queue.cancel (download.id);
    // Logged before the release; afterwards the two threads would race for the order of their
    // entries.
    log.add ("cancel returned");
    latch.release.signal();
    ASSERT_TRUE (download.ended.wait (10000));

    EXPECT_EQ (log.all(), juce::StringArray ({ "commit held", "cancel returned", "commit released", "download ended" }))
        << log.all().joinIntoString (", ");
    EXPECT_EQ (download.outcome.result, TransferOutcome::Result::cancelled);
    EXPECT_EQ (download.outcome.savedAs, juce::File());
    EXPECT_EQ (namesIn (folder), juce::StringArray()) << "no result, no hidden temporary file";
}

// The hold sits one step later than in the test before, at the naming, where the flushed file can
// no longer be called back. cancel then returns false, still without waiting for the commit, and
// the transfer ends as a success with savedAs set.
TEST (ResultCommit, ACancelAfterTheNameIsClaimedKeepsTheWholeFileAndSaysWhere)
{
    ScopedDevService service;
    const auto bytes = someBytes (65536);
    service.putFile ("/results/10/take.wav", bytes);
    const auto folder = larkhelm::test::freshFolder ("commit-late-cancel");

    // Set up before the transfer starts, or the commit could pass the naming step with no hold in
    // place.
    ScopedCommitHold hold (Step::name, folder);
    auto request = larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/10/take.wav"), folder.getChildFile ("take.wav"));
    request.numberIfTaken = true;

    EventLog log;
    TransferQueue queue;
    Started download;
    start (queue, std::move (request), download, log, "download");
    ASSERT_TRUE (hold.waitUntilHeld());

    EXPECT_FALSE (queue.cancel (download.id)) << "too late: the flushed file is taking its name";
    log.add ("cancel returned");
    hold.release();
    ASSERT_TRUE (download.ended.wait (10000));

    EXPECT_EQ (log.all(), juce::StringArray ({ "cancel returned", "download ended" })) << log.all().joinIntoString (", ");
    EXPECT_TRUE (download.outcome.isComplete2xx());
    EXPECT_EQ (download.outcome.savedAs, folder.getChildFile ("take.wav"));
    juce::MemoryBlock kept;
    EXPECT_TRUE (folder.getChildFile ("take.wav").loadFileAsData (kept));
    EXPECT_EQ (kept, bytes);
    EXPECT_EQ (namesIn (folder), juce::StringArray ("take.wav"));
}

// One transfer is stuck at its ending, either in the commit or in its outcome callback, while a
// second one is started and has to end. Both cases expect the same log, so neither kind of delay
// may block the queue's other transfers.
TEST (ResultCommit, OneTransfersSlowEndingHoldsUpNoOther)
{
    ScopedDevService service;
    service.putFile ("/results/11/take.wav", someBytes (65536));
    const auto folder = larkhelm::test::freshFolder ("commit-others");

    struct Case
    {
        const char* name;
        bool heldInCommit; // else in the owner's work on the answer
    };

    for (const auto& c : { Case { "a file being committed", true }, Case { "an answer being read", false } })
    {
        SCOPED_TRACE (c.name);
        // Both cases share the folder, so the take.wav saved by the first is cleared away before
        // the second.
        folder.deleteRecursively();
        folder.createDirectory();

        EventLog log;
        Latch latch;
        const auto holdHere = [&] {
            log.add ("first held");
            // hold returns false when no release came in time, and the log then says so in place
            // of "first released".
            log.add (latch.hold() ? "first released" : "first gave up waiting");
        };

        TransferQueue queue;
        Started first, other;

        if (c.heldInCommit)
        {
            auto request = larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/11/take.wav"), folder.getChildFile ("take.wav"));
            request.finishFile = [&] (const juce::File&) {
                holdHere();
                return true;
            };
            start (queue, std::move (request), first, log, "first");
        }
        else
        {
            // Passed as whenFinished, so the hold runs inside the transfer's own outcome callback.
            start (queue, larkhelm::buildCatalogueRequest (service.token()), first, log, "first", holdHere);
        }

        ASSERT_TRUE (latch.reached.wait (10000));
        start (queue, larkhelm::buildCatalogueRequest (service.token()), other, log, "other");
        // Kept rather than asserted, because the first transfer has to be released either way. A
        // second one that was blocked can then still end, and the log shows it in the wrong place.
        const auto otherEnded = other.ended.wait (4000);
        latch.release.signal();
        ASSERT_TRUE (first.ended.wait (10000));
        // A successful wait resets the event, so waiting again after otherEnded would only run
        // into the time-out.
        ASSERT_TRUE (otherEnded || other.ended.wait (10000));

        EXPECT_EQ (log.all(), juce::StringArray ({ "first held", "other ended", "first released", "first ended" }))
            << log.all().joinIntoString (", ");
        EXPECT_TRUE (other.outcome.isComplete2xx());
        EXPECT_TRUE (first.outcome.isComplete2xx());
    }
}

// Flushing before naming keeps the result's name from reaching the disk ahead of its bytes, and
// flushing the folder afterwards makes the new name itself last. performTransfer returns with the
// outcome, so the steps can be read without waiting for an event.
TEST (ResultCommit, TheFileIsFlushedThenNamedThenItsFolderFlushed)
{
    ScopedDevService service;
    service.putFile ("/results/12/take.wav", someBytes (4096));
    const auto folder = larkhelm::test::freshFolder ("commit-steps");
    const auto target = folder.getChildFile ("take.wav");

    // Each step, and where the file lies when it begins.
    static EventLog steps;
    static juce::File watched;
    watched = target;
    // The lambda captures nothing and reaches its log and file through the statics above.
    larkhelm::commitSteps::setObserver ([] (Step step, const juce::File& file) {
        const auto name = step == Step::flush ? "flush" : step == Step::name ? "name"
                                                                             : "folder flush";
        // Notes whether the target exists at that moment, then whether the step was handed the
        // target itself. The flush and the naming are handed another file, as the result does not
        // exist yet; only the folder flush gives "(named) of the result".
        steps.add (juce::String (name) + (watched.existsAsFile() ? " (named)" : " (hidden)") + (file == watched ? " of the result" : ""));
    });

    auto request = larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/12/take.wav"), target);
    request.numberIfTaken = true;
    const auto outcome = larkhelm::performTransfer (request);
    // Taken out again, so that later transfers in this process do not write to steps.
    larkhelm::commitSteps::setObserver (nullptr);

    EXPECT_TRUE (outcome.isComplete2xx());
    EXPECT_EQ (outcome.savedAs, target);
    EXPECT_EQ (steps.all(), juce::StringArray ({ "flush (hidden)", "name (hidden)", "folder flush (named) of the result" }))
        << steps.all().joinIntoString (", ");
}

// With no free name the outcome is a failure, yet the downloaded file stays in the folder. savedAs
// is then empty and keptAs says where the data lies, so a caller that looks at savedAs alone would
// miss it.
TEST (ResultCommit, AWholeFileThatFindsNoFreeNameIsKeptAndSaysWhere)
{
    ScopedDevService service;
    const auto bytes = someBytes (8192);
    service.putFile ("/results/13/take.wav", bytes);
    const auto folder = larkhelm::test::freshFolder ("commit-no-name");
    const auto target = folder.getChildFile ("take.wav");

    // Every name of the series is taken, by earlier results or the user's own files.
    for (juce::int64 number = 1; number < 10000; ++number)
        ASSERT_TRUE (larkhelm::numberedResultFile (target, number).create());

    auto request = larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/13/take.wav"), target);
    request.numberIfTaken = true;
    const auto outcome = larkhelm::performTransfer (request);

    EXPECT_EQ (outcome.reason, TransferReason::localFileError);
    EXPECT_EQ (outcome.savedAs, juce::File());
    ASSERT_TRUE (outcome.keptAs.existsAsFile()) << "flushed whole, it is never removed";
    EXPECT_EQ (outcome.keptAs.getParentDirectory(), folder);
    juce::MemoryBlock kept;
    EXPECT_TRUE (outcome.keptAs.loadFileAsData (kept));
    EXPECT_EQ (kept, bytes);
    // The files made in the loop are empty, so a size above 0 would mean that the download was
    // written over one.
    EXPECT_EQ (target.getSize(), 0) << "no file of the series was replaced";
    // The 9999 empty files from the loop and the kept one make 10000.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 10000);
}

// Looks at a cancel during the flush and during the naming through RenderJob. Either way cancel
// leaves the job idle and cancelled at once, with the commit still held. The step decides what
// follows the release: a file at its flush is dropped, one already taking its name comes back as
// the job's result.
TEST (ResultCommit, CancellingARenderDuringItsCommitEndsTheJobAtOnce)
{
    ScopedDevService::Options options;
    options.jobSeconds = 0.1;
    ScopedDevService service (options);
    const auto take = larkhelm::test::writeTake ("Take 1.wav");

    struct Case
    {
        const char* name;
        Step heldAt;
        bool keptAfterAll; // the cancel came after the name was claimed
    };

    for (const auto& c : { Case { "during the flush", Step::flush, false }, Case { "while it takes its name", Step::name, true } })
    {
        SCOPED_TRACE (c.name);
        const auto folder = larkhelm::test::freshFolder ("commit-job");

        RenderJob job;
        job.resultFolder = folder;
        ScopedCommitHold hold (c.heldAt, folder);
        job.start (tenorFields (take), service.token());
        ASSERT_TRUE (larkhelm::test::runUntil ([&] { return hold.isHeld(); }, 20000));

        job.cancel();
        EXPECT_EQ (job.getStep(), RenderJob::Step::idle) << "idle while the commit is still held";
        EXPECT_EQ (job.getLastEnding(), RenderJob::Ending::cancelled);
        // Empty in the second case too, although the file turns up here after the release.
        EXPECT_EQ (job.getResultFile(), juce::File());
        hold.release();

        if (c.keptAfterAll)
        {
            // Whole and flushed when the cancel came: it is the job's result after all.
            ASSERT_TRUE (larkhelm::test::runUntil ([&] { return job.getResultFile() != juce::File(); }, 10000));
            EXPECT_EQ (job.getResultFile(), folder.getChildFile ("Take 1 (Tenor).wav"));
            // The ending changes from cancelled to done after the fact, so a value read right
            // after cancel is not final.
            EXPECT_EQ (job.getLastEnding(), RenderJob::Ending::done);
            EXPECT_EQ (namesIn (folder), juce::StringArray ("Take 1 (Tenor).wav"));
            EXPECT_GT (job.getResultFile().getSize(), 44);
        }
        else
        {
            ASSERT_TRUE (larkhelm::test::runUntil ([&] { return namesIn (folder).isEmpty(); }, 10000))
                << namesIn (folder).joinIntoString (", ");
            // That nothing more changes can only be seen by giving late messages time to arrive
            // before the checks.
            larkhelm::test::pumpMessages (200);
            EXPECT_EQ (job.getResultFile(), juce::File());
            EXPECT_EQ (job.getLastEnding(), RenderJob::Ending::cancelled);
        }

        // Holds for both cases: neither the cancel nor a result that comes in after it raises an
        // alert.
        EXPECT_TRUE (job.takeAlerts().isEmpty());
        EXPECT_EQ (job.getStep(), RenderJob::Step::idle);
    }
}
