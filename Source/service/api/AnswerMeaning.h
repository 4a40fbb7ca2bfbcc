#pragma once

#include "service/net/Transfer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <optional>

namespace larkhelm
{
/** What one answer means for the user, whatever the request. */
enum class AnswerMeaning
{
    running,   ///< the work goes on: ask again at the usual pace
    done,      ///< the work is over and its result is known
    failed,    ///< it will not succeed: say why and stop
    retryLater ///< no usable answer this time (outage, lost connection): ask again, slower
};

/** A status poll's answer, read. */
struct PollAnswer
{
    AnswerMeaning meaning = AnswerMeaning::retryLater;
    juce::String reason;   ///< failed: the service's own words, or what went wrong
    juce::URL result;      ///< done: where the result is
    int retryAfterMs = -1; ///< retryLater: the wait the service asked for, -1 when none
};

/** Reads a status poll's outcome. A whole JSON answer naming "audio_file_path" is done;
    one whose "status" is "running" or "queued" is running. Every other JSON answer fails,
    with the service's "error" or "message", or else its status, as the reason
    ({"status":"failed"}, {"status":"cancelled"}, {"error":...}), and so does any 4xx but
    408 and 429; 5xx, 408, 429, an answer that is not JSON (or is empty) and a lost
    connection are retried later, up to the job's deadline.
*/
PollAnswer readPollOutcome (const TransferOutcome&);

/** An upload's answer, read: the job it started, or why none was started. An upload is
    never retried by itself, so every other outcome is a failure with its reason.
*/
struct UploadAnswer
{
    std::optional<int> jobId;
    juce::String inferHash;
    juce::String reason; ///< when no job was started
};

UploadAnswer readUploadOutcome (const TransferOutcome&);

/** What a catalogue answer means for the token. */
enum class CatalogueMeaning
{
    accepted,   ///< a model list: the token is good
    refused,    ///< 401, 403, or the service's error object: the token is not taken
    unavailable ///< anything else (no answer, an outage page, a body that is not JSON): retry
};

CatalogueMeaning readCatalogueMeaning (const TransferOutcome&, const juce::ValueTree& converted);

/** The wait before the next try after a retryLater: from firstMs, doubling up to
    longestMs, or the service's own Retry-After (retryAfterMs, when not negative) up to 60 s.
*/
int nextRetryDelayMs (int previousDelayMs, int retryAfterMs, int firstMs = 100, int longestMs = 5000);

/** The seconds of a "Retry-After" header (a number of seconds, or an HTTP date from now),
    in milliseconds; -1 when there is none or it cannot be read.
*/
int readRetryAfterMs (const juce::String& header, juce::Time now);

/** For people: why a transfer that reached no usable answer failed. A transfer that could
    not be set up says its own cause (see TransferReason::setupFailed).
*/
juce::String unreachableReason (const TransferOutcome&);

/** False when asking again cannot help until the user changes something on this machine
    (see TransferReason::setupFailed): the failure is said once and not retried.
*/
bool healsByItself (TransferReason);
} // namespace larkhelm
