/*
 * Runs transfers from end to end against a scripted development service. A test gives the service
 * files, redirects or faults, sends a request from one of the builders through performTransfer,
 * and then compares what the case needs: the outcome, the requests the service recorded, and the
 * names left in the target folder. performTransfer returns once the transfer has ended, so all of
 * these can be read straight after it. Two tests must act while a transfer is under way, so one
 * runs it on a thread of its own and the other through TransferQueue::start.
 */
#include <gtest/gtest.h>

#include "catalogue/CatalogueFetch.h"
#include "service/api/CatalogueIds.h"
#include "service/api/ServiceRequests.h"
#include "service/net/TransferQueue.h"
#include "support/FolderEntries.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/TestAudio.h"

#include <atomic>

using larkhelm::test::namesIn;
using larkhelm::test::ScopedDevService;

namespace
{
// The count is that of the UTF-8 bytes without the closing zero, so a file served from this block
// holds exactly the text given.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

TEST (TransferQueue, RedirectsAreCheckedBeforeAnythingConnectsToTheNextHop)
{
    ScopedDevService service;

    service.putFile ("/results/1/take.wav", bytesOf ("result"));
    const auto folder = larkhelm::test::freshFolder ("redirects");

    // Other protocols, and addresses whose authority could make a transfer library
    // connect elsewhere, on a listener that sees whatever connects to it.
    const juce::String refused[] = { "ftp://127.0.0.1:{port}/x", "gopher://127.0.0.1:{port}/x", "dict://127.0.0.1:{port}/x",
                                     "file:///etc/hostname", "http://someone@127.0.0.1:{port}/x" };

    for (const auto& pattern : refused)
    {
        juce::StreamingSocket listener;
        // Port 0 lets the system pick a free port, and the one it bound is then written into the
        // pattern.
        ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
        const auto location = pattern.replace ("{port}", juce::String (listener.getBoundPort()));
        SCOPED_TRACE (location);

        // A request that carries the token, and a file the service handed back.
        service.reset();
        // The reset above clears the recorded requests, so the counts of one further down hold for
        // each address in turn.
        service.setRedirect ("catalogue", location, 1);
        const auto catalogue = larkhelm::performTransfer (larkhelm::buildCatalogueRequest (service.token()));
        EXPECT_EQ (catalogue.result, TransferOutcome::Result::notConnected);

        service.setRedirect ("result", location, 1);
        const auto target = folder.getChildFile ("take.wav");
        const auto result = larkhelm::performTransfer (larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/1/take.wav"), target));
        EXPECT_EQ (result.result, TransferOutcome::Result::notConnected);
        EXPECT_EQ (namesIn (folder), juce::StringArray()) << "nothing written, not even a temporary file";

        EXPECT_EQ (service.requestsTo ("catalogue").size(), 1) << "the first hop only";
        EXPECT_EQ (service.requestsTo ("result").size(), 1);
        // A connection to a listening socket stays pending until it is accepted, so a poll with no
        // waiting time is enough once performTransfer has returned. 0 means nothing is pending,
        // while an error would read as -1.
        EXPECT_EQ (listener.waitUntilReady (true, 0), 0) << "no connection reached the refused address";
    }

    // The same redirect to an address the rule accepts is followed, to the listener.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    const auto port = juce::String (listener.getBoundPort());
    service.reset();
    service.setRedirect ("result", "http://127.0.0.1:" + port + "/x", 1);
    std::atomic<bool> done { false };
    // The listener sends no answer, so the transfer has to run beside this thread and be ended
    // through its second argument, the callback that returns true once done is set.
    auto transfer = std::thread ([&] {
        larkhelm::performTransfer (larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/1/take.wav"), folder.getChildFile ("t.wav")),
                                   [&] { return done.load(); });
    });
    std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
    // An EXPECT lets the test go on to the join: leaving early here would destroy a joinable
    // thread, which terminates the process. The join also has to come before done and the other
    // locals go out of scope, because the lambda holds them by reference.
    EXPECT_NE (connection, nullptr) << "an accepted hop does connect";
    done = true;
    connection.reset();
    transfer.join();
}

TEST (TransferQueue, AtMostFiveRedirectsAreFollowed)
{
    ScopedDevService service;
    // The catalogue address redirects to itself, and without a count the redirect goes on
    // applying, so only the limit on hops ends the chain.
    service.setRedirect ("catalogue", service.baseUrl() + "api/db/models");

    const auto outcome = larkhelm::performTransfer (larkhelm::buildCatalogueRequest (service.token()));

    EXPECT_EQ (outcome.result, TransferOutcome::Result::notConnected);
    EXPECT_EQ (service.requestsTo ("catalogue").size(), 6) << "the request and five hops";

    for (const auto& request : service.requestsTo ("catalogue"))
        EXPECT_EQ (request["headers"]["authorization"].toString(), "Bearer " + service.token()) << "same origin keeps the token";
}

TEST (TransferQueue, AnswersBeyondTheirLimitReadAsNotJson)
{
    ScopedDevService service;

    // A catalogue answer just over 32 MiB, valid JSON with a model list.
    const auto padding = juce::String::repeatedString ("x", 32 * 1024 * 1024);
    // The padding alone is 33,554,432 bytes, exactly 32 MiB, and the JSON around it adds 29. The
    // answer is over the limit by just those bytes and would still parse.
    service.setCatalogue (R"({"models": [], "padding": ")" + padding + "\"}");

    // Too large to read says nothing of the token: the service is taken as unavailable.
    juce::ValueTree catalogue (ids::models);
    EXPECT_EQ (larkhelm::fetchCatalogueInto (catalogue, service.token()), larkhelm::CatalogueOutcome::unavailable);
    EXPECT_EQ (catalogue.getNumProperties(), 0);
    EXPECT_EQ (catalogue.getNumChildren(), 0);

    // Within the limit the same kind of answer is taken.
    service.setCatalogue (R"({"models": [], "padding": "short"})");
    EXPECT_EQ (larkhelm::fetchCatalogueInto (catalogue, service.token()), larkhelm::CatalogueOutcome::accepted);

    // Service answers in memory are held to their limit; files to theirs.
    service.putFile ("/images/big.png", juce::MemoryBlock (2000, true));
    auto inMemory = larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "images/big.png"), {}, 1000);
    // Clearing the target is what asks for the body in memory; the builder is used here for its
    // limit argument. The file has 2000 bytes against a limit of 1000.
    inMemory.target.reset();
    const auto answer = larkhelm::performTransfer (inMemory);
    EXPECT_TRUE (answer.bodyTooLarge);
    EXPECT_EQ (answer.body.getSize(), 0u);
    // An oversized answer reads as a tree without properties, so a lookup finds nothing rather
    // than a piece of the body.
    EXPECT_EQ (larkhelm::readAnswer (answer).getNumProperties(), 0);

    const auto folder = larkhelm::test::freshFolder ("limits");
    const auto picture = larkhelm::performTransfer (larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "images/big.png"), folder.getChildFile ("big.png"), 1000));
    EXPECT_EQ (picture.result, TransferOutcome::Result::failed);
    EXPECT_EQ (picture.reason, TransferReason::tooLarge);
    EXPECT_EQ (namesIn (folder), juce::StringArray());
}

TEST (TransferQueue, AnAnswerAnnouncedOverItsLimitIsRefusedBeforeAByteIsWritten)
{
    ScopedDevService service;
    const auto folder = larkhelm::test::freshFolder ("announced");
    // The file really served is 256 KiB, below both limits, so counting bytes as they arrive would
    // let it through. Only the announced size can cause the refusal.
    service.putFile ("/results/6/take.wav", juce::MemoryBlock (256 * 1024, true));
    const juce::URL address (service.baseUrl() + "results/6/take.wav");

    struct Case
    {
        const char* name;
        int announcedMiB;
        bool toFile;
        // The values below are cast before the shift, because 4 << 30 is 4,294,967,296 and does
        // not fit a 32-bit int.
        juce::int64 limit;
    };

    // A result that says it is 10 GiB, against the results' 4 GiB; a small answer in memory.
    for (const auto& c : { Case { "a result file", 10240, true, (juce::int64) 4 << 30 },
                           Case { "an answer in memory", 2, false, (juce::int64) 1 << 20 } })
    {
        SCOPED_TRACE (c.name);
        service.reset();
        service.setFault ("result", "announce", 1, c.announcedMiB);

        auto request = larkhelm::buildFileDownload (address, folder.getChildFile ("take.wav"), c.limit);

        if (! c.toFile)
            request.target.reset();

        const auto outcome = larkhelm::performTransfer (request);
        EXPECT_EQ (outcome.reason, TransferReason::tooLarge);
        EXPECT_EQ (outcome.result, TransferOutcome::Result::failed);
        EXPECT_EQ (outcome.bytesReceived, 0) << "not one byte of the body was taken";
        EXPECT_EQ (outcome.body.getSize(), 0u);
        EXPECT_EQ (namesIn (folder), juce::StringArray());
        // A refusal for size is final: the same address is not asked again.
        EXPECT_EQ (service.requestsTo ("result").size(), 1);
    }

    // Announced within the limit, the same answer is taken whole.
    const auto whole = larkhelm::performTransfer (larkhelm::buildFileDownload (address, folder.getChildFile ("take.wav"), (juce::int64) 4 << 30));
    EXPECT_TRUE (whole.isComplete2xx());
    EXPECT_EQ (folder.getChildFile ("take.wav").getSize(), 256 * 1024);
}

TEST (TransferQueue, OnlyAWhole2xxAnswerReachesTheTargetFile)
{
    ScopedDevService service;
    const auto folder = larkhelm::test::freshFolder ("downloads");
    const auto body = juce::String::repeatedString ("r", 50000);
    service.putFile ("/results/7/take.wav", bytesOf (body));
    const juce::URL address (service.baseUrl() + "results/7/take.wav");

    struct Case
    {
        const char* mode;
        int value;
        TransferOutcome::Result result;
        // Stays 200 for an answer that was cut short and is 0 when none came, so a 200 alone does
        // not show that the body is whole.
        int status;
    };
    const Case cases[] = {
        { "error", 403, TransferOutcome::Result::failed, 403 },
        { "error", 404, TransferOutcome::Result::failed, 404 },
        { "error", 500, TransferOutcome::Result::failed, 500 },
        { "truncate", 20000, TransferOutcome::Result::failed, 200 },
        { "drop", 0, TransferOutcome::Result::notConnected, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + juce::String (c.value));
        // The fault is spent by one request. A silent retry would reach the real file and leave
        // take.wav in the folder, so the empty folder below also shows that a failed download is
        // not tried again.
        service.setFault ("result", c.mode, 1, c.value);

        const auto outcome = larkhelm::performTransfer (larkhelm::buildFileDownload (address, folder.getChildFile ("take.wav")));
        EXPECT_EQ (outcome.result, c.result);
        EXPECT_EQ (outcome.status, c.status);
        EXPECT_EQ (namesIn (folder), juce::StringArray()) << "no page, no partial file, no temporary file";
    }

    const auto whole = larkhelm::performTransfer (larkhelm::buildFileDownload (address, folder.getChildFile ("take.wav")));
    EXPECT_TRUE (whole.isComplete2xx());
    // Exactly one name: a temporary file left beside the finished download would show up as a
    // second.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("take.wav"));
    EXPECT_EQ (folder.getChildFile ("take.wav").loadFileAsString(), body);
}

TEST (TransferQueue, CancelStopsATransferAndKeepsNothing)
{
    ScopedDevService service;
    const auto folder = larkhelm::test::freshFolder ("cancel");
    service.putFile ("/results/8/slow.wav", juce::MemoryBlock (400000, true));
    service.setFault ("result", "slow", -1, 2048);

    TransferQueue queue;
    std::atomic<bool> sawProgress { false };
    juce::WaitableEvent ended;
    // Written by the end callback and read by this thread without a lock. The event keeps the
    // order: the callback signals after the assignment, and the test reads after the wait.
    TransferOutcome outcome;

    const auto id = queue.start (larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/8/slow.wav"), folder.getChildFile ("slow.wav")),
                                 { [&] (const TransferProgress& p) { if (p.downloaded > 0) sawProgress = true; },
                                   [&] (TransferOutcome o) {
                                       outcome = std::move (o);
                                       ended.signal();
                                   } });

    // Cancelling before any bytes came would leave the folder empty for the wrong reason, so the
    // test first waits until some have been counted.
    ASSERT_TRUE (larkhelm::test::runUntil ([&] { return sawProgress.load(); }, 10000));
    queue.cancel (id);
    ASSERT_TRUE (ended.wait (10000));

    EXPECT_EQ (outcome.result, TransferOutcome::Result::cancelled);
    EXPECT_EQ (namesIn (folder), juce::StringArray());
}

TEST (TransferQueue, ATargetThatCannotBeWrittenIsNeverRequested)
{
    ScopedDevService service;
    // A plain file stands where the target's parent folder would have to be, so nothing can be
    // created below it, whatever rights the user running the tests has.
    const auto blocker = larkhelm::test::freshFolder ("blocked").getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("in the way"));
    service.putFile ("/results/9/take.wav", bytesOf ("result"));

    const auto outcome = larkhelm::performTransfer (larkhelm::buildFileDownload (juce::URL (service.baseUrl() + "results/9/take.wav"),
                                                                                 blocker.getChildFile ("take.wav")));
    EXPECT_EQ (outcome.result, TransferOutcome::Result::notConnected);
    // The target is found unusable before the request goes out, so the service is not asked for a
    // body that has nowhere to go.
    EXPECT_TRUE (service.requestsTo ("result").isEmpty());
    EXPECT_EQ (blocker.loadFileAsString(), "in the way");
}

TEST (TransferQueue, TheUploadAndAHundredPollsOfOneJobShareOneConnection)
{
    ScopedDevService service;
    const auto take = larkhelm::test::freshFolder ("connections").getChildFile ("Take 1.wav");
    ASSERT_TRUE (larkhelm::test::writeSilentWav (take, 44100.0, 44100));

    // The instance's own owner of transfers, as a session holds one while it lives; each
    // request below runs through an owner of its own, all on the process's one worker.
    TransferQueue instance;

    juce::ValueTree record ("object");
    record.setProperty (ids::modelIdGPU, "gpu-tenor", nullptr);
    const auto answer = larkhelm::readAnswer (larkhelm::performTransfer (
        larkhelm::buildUploadRequest ({ record, false, 0.0, "Tenor", take }, service.token())));
    const auto jobId = larkhelm::readJobId (answer);
    ASSERT_TRUE (jobId.has_value());

    for (int i = 0; i < 100; ++i)
    {
        const auto poll = larkhelm::performTransfer (larkhelm::buildPollRequest (*jobId, answer[ids::inferHash].toString(), service.token()));
        ASSERT_TRUE (poll.isComplete2xx()) << "poll " << i << ": " << poll.error;
    }

    // Kept under a name because the loop below walks the array inside it through a pointer; a
    // temporary would be gone before the first step.
    const auto requests = service.requests();
    ASSERT_EQ (service.requestsTo ("poll").size(), 100);

    juce::StringArray connections;

    for (const auto& request : *requests.getArray())
        connections.addIfNotAlreadyThere (request["connection"].toString());

    // The upload and the polls make 101 requests, and each distinct connection string is kept
    // once, so one reconnect under a new string would raise the size to 2.
    EXPECT_EQ (connections.size(), 1) << connections.joinIntoString (", ");
    // Records without a connection field would give a single empty string and pass the count
    // above, so the content is checked as well.
    EXPECT_TRUE (connections[0].startsWith ("127.0.0.1:")) << connections[0];
}
