/*
 * Turns the outcome of a transfer into what the caller should do or show next. Poll, upload and
 * catalogue answers each have their own reader, which looks at the transfer's reason and status as
 * well as the fields of the body; the order of those tests decides which meaning wins. The reasons
 * shown to people come from the service's own words where it gave some, otherwise from the status
 * or unreachableReason(). The Retry-After reader supplies the wait that nextRetryDelayMs() then
 * limits.
 */
#include "service/api/AnswerMeaning.h"

#include "service/api/CatalogueIds.h"
#include "service/api/OutcomeTexts.h"
#include "service/text/AddressEscaping.h"
#include "service/api/ServiceRequests.h"

#include <curl/curl.h>

namespace larkhelm
{
namespace
{
bool isRetryableStatus (int status)
{
    return status == 408 || status == 429 || status >= 500;
}

/** The service's own words in an answer: its "error", else its "message". */
juce::String serviceWords (const juce::ValueTree& answer)
{
    // A blank "error" falls through to "message". The cut at 300 characters keeps a long answer
    // from filling the display.
    for (const auto& name : { ids::error, ids::message })
        if (const auto text = answer[name].toString().trim(); text.isNotEmpty())
            return text.substring (0, 300);

    return {};
}

/** The states in which the service still works on a job: it answers "running" while it
    converts, and "queued" for a job that waits for its turn.
*/
bool isRunningState (const juce::String& state)
{
    return state.equalsIgnoreCase ("running") || state.equalsIgnoreCase ("queued");
}

juce::String statusText (int status)
{
    return "The service answered " + juce::String (status);
}
} // namespace

juce::String unreachableReason (const TransferOutcome& outcome)
{
    switch (outcome.reason)
    {
        case TransferReason::setupFailed: return outcome.error;
        case TransferReason::notSecure: return outcomeTexts::cannotReachSecurely;
        case TransferReason::connectionLost: return "The connection was lost";
        case TransferReason::timedOut:
        case TransferReason::tooSlow: return "The service did not answer";
        case TransferReason::localFileError: return "The file can no longer be read";
        case TransferReason::tooLarge: return "The service's answer is too large";
        case TransferReason::redirectRefused: return "The service sent the request where it may not go";
        case TransferReason::cancelled: return "Cancelled";
        case TransferReason::none:
        case TransferReason::httpStatus:
        case TransferReason::notConnected:
        // These have no wording of their own and share the general text after the switch.
        case TransferReason::nameNotResolved: break;
    }

    return outcomeTexts::cannotReach;
}

bool healsByItself (TransferReason reason)
{
    return reason != TransferReason::setupFailed;
}

PollAnswer readPollOutcome (const TransferOutcome& outcome)
{
    PollAnswer read;
    const auto retryAfter = readRetryAfterMs (outcome.retryAfter, juce::Time::getCurrentTime());

    // Retrying would only meet the same refusal.
    if (! healsByItself (outcome.reason) || outcome.reason == TransferReason::notSecure
        || outcome.reason == TransferReason::redirectRefused)
        return { AnswerMeaning::failed, unreachableReason (outcome), {}, -1 };

    // Comes before the body is read, so a 503 is retried even if it carries a JSON error.
    if (! outcome.answered() || isRetryableStatus (outcome.status))
        return { AnswerMeaning::retryLater, {}, {}, retryAfter };

    const auto answer = readAnswer (outcome);

    // 408, 429 and 5xx have already returned, so this is a refusal that asking again would not
    // change.
    if (outcome.status >= 400)
    {
        const auto words = serviceWords (answer);
        return { AnswerMeaning::failed, words.isNotEmpty() ? words : statusText (outcome.status), {}, -1 };
    }

    if (answer.hasProperty (ids::audioFilePath))
        return { AnswerMeaning::done, {}, rebuildResultUrl (answer[ids::audioFilePath].toString()), -1 };

    // A cut or oversized answer, or one that is not JSON, says nothing of the job.
    if (outcome.result != TransferOutcome::Result::completed || answer.getNumProperties() == 0)
        return { AnswerMeaning::retryLater, {}, {}, retryAfter };

    const auto state = answer[ids::status].toString().trim();

    if (isRunningState (state))
        return { AnswerMeaning::running, {}, {}, -1 };

    // Anything else would be asked forever, for a job that will never bring a result.
    const auto words = serviceWords (answer);

    // Tested after the running states, so a "message" beside "running" does not end the job.
    if (words.isNotEmpty())
        return { AnswerMeaning::failed, words, {}, -1 };

    if (state.isEmpty() || state.equalsIgnoreCase ("failed"))
        return { AnswerMeaning::failed, "The service could not render the file", {}, -1 };

    return { AnswerMeaning::failed, "The service answered \"" + state.substring (0, 100) + "\"", {}, -1 };
}

UploadAnswer readUploadOutcome (const TransferOutcome& outcome)
{
    UploadAnswer read;

    if (! outcome.answered() || outcome.result != TransferOutcome::Result::completed)
    {
        read.reason = unreachableReason (outcome);
        return read;
    }

    const auto answer = readAnswer (outcome);
    // A job id in an answer of 300 or above is not accepted; the reason is then worked out below.
    read.jobId = outcome.status < 300 ? readJobId (answer) : std::nullopt;

    if (read.jobId.has_value())
    {
        read.inferHash = answer[ids::inferHash].toString();
        return read;
    }

    const auto words = serviceWords (answer);
    read.reason = words.isNotEmpty()    ? words
                : outcome.status >= 300 ? statusText (outcome.status)
                                        : juce::String ("The service started no job");
    return read;
}

CatalogueMeaning readCatalogueMeaning (const TransferOutcome& outcome, const juce::ValueTree& converted)
{
    // Decided by the status alone, before the body is looked at, so a refusal needs no readable
    // JSON.
    if (outcome.status == 401 || outcome.status == 403)
        return CatalogueMeaning::refused;

    if (! outcome.answered() || outcome.result != TransferOutcome::Result::completed || outcome.bodyTooLarge)
        return CatalogueMeaning::unavailable;

    if (converted.getChildWithName (ids::models).isValid())
        return CatalogueMeaning::accepted;

    // The service's own refusal, as opposed to an outage page that happens to be JSON.
    if (converted.hasProperty (ids::error) && ! isRetryableStatus (outcome.status))
        return CatalogueMeaning::refused;

    return CatalogueMeaning::unavailable;
}

int nextRetryDelayMs (int previousDelayMs, int retryAfterMs, int firstMs, int longestMs)
{
    constexpr int longestRetryAfterMs = 60000;

    // The service's wait replaces the doubling and may exceed longestMs: 0 becomes firstMs, 30000
    // stays, 120000 becomes 60000.
    if (retryAfterMs >= 0)
        return juce::jlimit (firstMs, longestRetryAfterMs, retryAfterMs);

    // With the default limits the waits run 100, 200, 400, 800, 1600, 3200 and then 5000, where
    // they stay. A previous delay of 0 starts the row again.
    return previousDelayMs <= 0 ? firstMs : juce::jmin (longestMs, previousDelayMs * 2);
}

int readRetryAfterMs (const juce::String& header, juce::Time now)
{
    const auto text = header.trim();

    if (text.isEmpty())
        return -1;

    // Six digits still fit an int as milliseconds (999999 gives 999999000), seven might not, so
    // longer numbers become the largest int. "30" gives 30000.
    if (text.containsOnly ("0123456789"))
        return text.length() > 6 ? std::numeric_limits<int>::max() : text.getIntValue() * 1000;

    const auto when = curl_getdate (text.toRawUTF8(), nullptr);

    // curl_getdate() returns -1 for a date it cannot read.
    if (when < 0)
        return -1;

    // Worked out in 64 bits, as a distant date exceeds an int in milliseconds. A date already past
    // gives 0, which means no wait was needed, unlike -1 for no usable header.
    const auto ms = (juce::int64) when * 1000 - now.toMilliseconds();
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), ms);
}
} // namespace larkhelm
