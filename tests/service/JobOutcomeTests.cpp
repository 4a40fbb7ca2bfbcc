// What each answer of the service does to a render job, end to end against the local
// service: every job ends with a result or with one alert that says what happened.

#include <gtest/gtest.h>

#include "service/api/CatalogueIds.h"
#include "support/TestAudio.h"
#include "service/api/AnswerMeaning.h"
#include "service/api/RenderJob.h"
#include "support/ScopedDevService.h"
#include "support/SandboxHome.h"
#include "support/TenorUpload.h"

#include <functional>

using namespace larkhelm::test;

namespace
{
// What a finished job left behind. The polls come from the service's own record, so they show what
// really arrived there and when.
struct JobEnd
{
    juce::StringArray alerts;
    juce::File result;
    juce::Array<juce::var> polls;
};

/** Runs one job to its end, with the service set up by prepare after the take is written. */
JobEnd runJob (ScopedDevService& service, const std::function<void (RenderJob&)>& prepare = {}, int timeoutMs = 60000)
{
    const auto take = writeTake ("Take 1.wav");
    RenderJob job;
    job.resultFolder = freshFolder ("job-results");

    // Runs before the start, so that a test can still change the job's settings, such as its retry
    // deadline.
    if (prepare != nullptr)
        prepare (job);

    job.start (tenorFields (take), service.token());
    // Waits until the job is no longer busy. At the timeout the check fails, but what there is by
    // then is still returned.
    EXPECT_TRUE (runUntil ([&] { return ! job.isBusy(); }, timeoutMs)) << "the job ends by itself";
    return { job.takeAlerts(), job.getResultFile(), service.requestsTo ("poll") };
}

// The service's time of arrival in milliseconds, so two of them subtracted give the wait between
// polls.
juce::int64 timeOf (const juce::var& request)
{
    return (juce::int64) request["time"];
}
} // namespace

TEST (JobOutcome, EachPollAnswerEndsTheJobOrIsAskedAgain)
{
    struct Case
    {
        const char* name;
        // Left empty, the service answers by itself.
        std::function<void (ScopedDevService&)> fault;
        juce::String alert; // empty: the job ends with its result
        // Faked answers plus the first real one: two of "running" make at least 3. For a case with
        // an alert it is the exact number.
        int leastPolls;
    };

    // Running and queued keep the job waiting. The codes 408, 429, 500 and 503, an answer that is
    // not JSON and a dropped connection are asked again. Anything else ends the job with one
    // alert, which gives the service's own words if it sent some, otherwise its status or code, or
    // a general sentence.
    const Case cases[] = {
        { "running", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "running"})", 2); }, {}, 3 },
        { "done", {}, {}, 1 },
        { "failed with a reason", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "failed", "error": "The voice model is gone"})"); },
          "Render Failed\nThe voice model is gone", 1 },
        { "failed with a message", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "failed", "message": "Too quiet"})"); },
          "Render Failed\nToo quiet", 1 },
        { "failed without a reason", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "failed"})"); },
          "Render Failed\nThe service could not render the file", 1 },
        { "queued", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "queued"})", 2); }, {}, 3 },
        // Whatever is not a state of a job still at work ends it, with what the service said.
        { "status error", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "error"})"); },
          "Render Failed\nThe service answered \"error\"", 1 },
        { "status cancelled", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "cancelled"})"); },
          "Render Failed\nThe service answered \"cancelled\"", 1 },
        { "status error with words", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "error", "message": "GPU lost"})"); },
          "Render Failed\nGPU lost", 1 },
        { "200 with an error", [] (auto& s) { s.setAnswer ("poll", 200, R"({"error": "quota exceeded"})"); },
          "Render Failed\nquota exceeded", 1 },
        { "done without a path", [] (auto& s) { s.setAnswer ("poll", 200, R"({"status": "done"})"); },
          "Render Failed\nThe service answered \"done\"", 1 },
        { "no status at all", [] (auto& s) { s.setAnswer ("poll", 200, R"({"progress": 0.5})"); },
          "Render Failed\nThe service could not render the file", 1 },
        { "400", [] (auto& s) { s.setFault ("poll", "error", 1, 400); }, "Render Failed\nThe service answered 400", 1 },
        { "403 for a wrong hash", [] (auto& s) { s.setAnswer ("poll", 403, R"({"error": "wrong infer_hash"})"); },
          "Render Failed\nwrong infer_hash", 1 },
        { "404 for an unknown job", [] (auto& s) { s.setFault ("poll", "error", 1, 404); }, "Render Failed\nThe service answered 404", 1 },
        { "408", [] (auto& s) { s.setFault ("poll", "error", 1, 408); }, {}, 2 },
        { "429", [] (auto& s) { s.setAnswer ("poll", 429, R"({"error": "slow down"})", 1, "1"); }, {}, 2 },
        { "500", [] (auto& s) { s.setFault ("poll", "error", 2, 500); }, {}, 3 },
        { "503", [] (auto& s) { s.setFault ("poll", "error", 2, 503); }, {}, 3 },
        { "not JSON", [] (auto& s) { s.setFault ("poll", "nonjson", 2); }, {}, 3 },
        { "connection dropped", [] (auto& s) { s.setFault ("poll", "drop", 2); }, {}, 3 },
    };

    ScopedDevService::Options options;
    options.jobSeconds = 0.2;
    ScopedDevService service (options);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One service is shared by all cases, so its record has to be emptied, or the counts below
        // would include earlier jobs.
        service.reset();

        if (c.fault != nullptr)
            c.fault (service);

        const auto end = runJob (service, {}, 15000);
        // Only a lower bound, because the service may say that it is still running before its own
        // render is done.
        EXPECT_GE (end.polls.size(), c.leastPolls);

        if (c.alert.isEmpty())
        {
            EXPECT_TRUE (end.alerts.isEmpty()) << end.alerts.joinIntoString (" | ");
            EXPECT_EQ (end.result.getFileName(), "Take 1 (Tenor).wav");
            EXPECT_EQ (service.requestsTo ("result").size(), 1);
        }
        else
        {
            EXPECT_EQ (end.alerts, juce::StringArray (c.alert)) << "alerts: [" << end.alerts.joinIntoString (" | ") << "]";
            EXPECT_EQ (end.result, juce::File()) << end.result.getFullPathName();
            // Stricter than the bound above: one poll more would mean that the job went on after a
            // final answer.
            EXPECT_EQ (end.polls.size(), c.leastPolls) << "a failed job is not asked again";
            EXPECT_TRUE (service.requestsTo ("result").isEmpty());
        }
    }
}

TEST (JobOutcome, RetryAfterIsHonoured)
{
    ScopedDevService::Options options;
    options.jobSeconds = 0.2;
    ScopedDevService service (options);
    // Refuses one poll only and asks for a wait of 1 second, so the second poll gets a real
    // answer.
    service.setAnswer ("poll", 429, R"({"error": "slow down"})", 1, "1");

    const auto end = runJob (service);
    ASSERT_GE (end.polls.size(), 2);
    // Without the header the job would wait only 100 ms, so a gap near a second comes from the
    // header. The 50 ms below 1000 allow for timing.
    EXPECT_GE (timeOf (end.polls[1]) - timeOf (end.polls[0]), 950) << "the second poll waited the second the service asked for";
    EXPECT_TRUE (end.alerts.isEmpty());
}

TEST (JobOutcome, AnOutageBacksOffAndEndsTheJobAtTheDeadline)
{
    ScopedDevService service;
    // The count of -1 keeps the fault on for good, so only the deadline can end the job.
    service.setFault ("poll", "error", -1, 503);

    // A deadline of 3 seconds leaves room for several doublings and keeps the test short.
    const auto end = runJob (service, [] (RenderJob& job) { job.retryDeadlineMs = 3000; });

    EXPECT_EQ (end.alerts, juce::StringArray ("Render Failed\nThe service stopped answering"));
    EXPECT_EQ (end.result, juce::File());

    // From 100 ms, each wait twice the last: the service's record shows the gaps grow.
    ASSERT_GE (end.polls.size(), 4);
    // At ten polls a second, 3 seconds would bring about thirty.
    ASSERT_LE (end.polls.size(), 8) << "not ten a second";

    // The waits that end before the deadline cuts one short.
    int plannedSoFar = 100;

    for (int i = 1; i < end.polls.size(); ++i)
    {
        // The first gap is 100 ms, then 200, 400 and 800. With the 100 ms before the first poll
        // these add up to 1600. The next wait of 1600 would bring 3200, past 2800, so the loop
        // stops there and leaves out the wait that the deadline may shorten.
        const auto planned = juce::jmin (5000, 100 << (i - 1));
        plannedSoFar += planned;

        if (plannedSoFar > 2800)
            break;

        const auto gap = timeOf (end.polls[i]) - timeOf (end.polls[i - 1]);
        // A tenth less is accepted, so 800 ms may measure 720. There is no upper limit, since a
        // busy machine can stretch a gap.
        EXPECT_GE (gap, planned * 9 / 10) << "gap " << i;
    }
}

TEST (JobOutcome, EachFailedUploadSaysWhy)
{
    struct Case
    {
        const char* name;
        // Gets the take as well as the service, because one case deletes the file between writing
        // it and starting the job. The runJob helper keeps its take to itself, so the steps are
        // written out here.
        std::function<void (ScopedDevService&, juce::File&)> fault;
        juce::String alert;
    };

    const Case cases[] = {
        { "service not running", [] (auto& s, auto&) { s.stop(); }, "Upload Failed\nCannot reach the service" },
        { "connection dropped", [] (auto& s, auto&) { s.setFault ("upload", "drop", 1); }, "Upload Failed\nThe connection was lost" },
        { "file gone", [] (auto&, auto& take) { take.deleteFile(); }, "Upload Failed\nThe file can no longer be read" },
        { "error page", [] (auto& s, auto&) { s.setFault ("upload", "error", 1, 500); }, "Upload Failed\nThe service answered 500" },
        { "refusal", [] (auto& s, auto&) { s.setAnswer ("upload", 400, R"({"error": "Not a WAV file"})"); }, "Upload Failed\nNot a WAV file" },
        { "no job", [] (auto& s, auto&) { s.setFault ("upload", "missing", 1); }, "Upload Failed\nThe service started no job" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new service for each case, since the first one stops it.
        ScopedDevService service;
        auto take = writeTake ("Take 1.wav");
        c.fault (service, take);

        RenderJob job;
        job.resultFolder = freshFolder ("upload-results");
        job.start (tenorFields (take), service.token());
        ASSERT_TRUE (runUntil ([&] { return ! job.isBusy(); }, 30000));
        EXPECT_EQ (job.takeAlerts(), juce::StringArray (c.alert));
        EXPECT_EQ (job.getResultFile(), juce::File());
    }
}

TEST (JobOutcome, ARetryAfterDateIsReadToo)
{
    // Months count from 0 in juce::Time, so 11 is December, and the last argument false makes it
    // UTC. This is 12:00:00 GMT on the day named in the dates below.
    const auto now = juce::Time (2026, 11, 17, 12, 0, 0, 0, false);
    EXPECT_EQ (larkhelm::readRetryAfterMs ("3", now), 3000);
    EXPECT_EQ (larkhelm::readRetryAfterMs ("Thu, 17 Dec 2026 12:00:30 GMT", now), 30000);
    // An hour in the past means no wait at all. It gives 0 and not a negative number, because -1
    // stands for a header that cannot be read or is empty.
    EXPECT_EQ (larkhelm::readRetryAfterMs ("Thu, 17 Dec 2026 11:00:00 GMT", now), 0);
    EXPECT_EQ (larkhelm::readRetryAfterMs ("soon", now), -1);
    EXPECT_EQ (larkhelm::readRetryAfterMs ("", now), -1);

    // Capped at a minute; without one, doubling from the first wait up to the longest.
    EXPECT_EQ (larkhelm::nextRetryDelayMs (0, 3600 * 1000), 60000);
    // The first argument is the last wait, 0 if there was none, and -1 means that the service
    // named no time. The wait then starts at 100 ms.
    EXPECT_EQ (larkhelm::nextRetryDelayMs (0, -1), 100);
    // Twice 3200 is 6400, which is cut to the longest wait of 5000.
    EXPECT_EQ (larkhelm::nextRetryDelayMs (3200, -1), 5000);
    // The last two arguments replace the first and the longest wait. From 40000 the double, 80000,
    // is cut to 60000.
    EXPECT_EQ (larkhelm::nextRetryDelayMs (0, -1, 2000, 60000), 2000);
    EXPECT_EQ (larkhelm::nextRetryDelayMs (40000, -1, 2000, 60000), 60000);
}
