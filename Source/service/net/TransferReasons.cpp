/*
 * Turns what a transfer knew at its end into one reason, then that reason and the status into a
 * result. TransferOutcome::ended() builds outcomes through the same mapping, so reason and result
 * agree wherever it is used.
 */
#include "service/net/TransferReasons.h"

#include "service/net/ConnectionOptions.h"

namespace larkhelm
{
TransferReason reasonForEnd (const TransferEnd& end)
{
    // What the transfer decided itself comes first: libcurl only saw a write refused.
    if (end.bodyTooLarge)
        return TransferReason::tooLarge;

    if (end.bodyWriteFailed)
        return TransferReason::localFileError;

    // Comes before the curl code, since stopping the read early makes libcurl report an error of
    // its own, which would hide the HTTP status as the cause.
    if (end.bodyRefused)
        return TransferReason::httpStatus;

    // Asked before the switch, where a certificate failure not listed by its code would end up as
    // notConnected or connectionLost.
    if (isSecureConnectionFailure ((CURLcode) end.curlCode))
        return TransferReason::notSecure;

    // On the number: libcurl has far more codes than reasons, and the rest share one.
    switch (end.curlCode)
    {
        // The status is not looked at: a 404 whose body was read to its end gives none, and so the
        // result completed. Callers have to check the status themselves.
        case CURLE_OK:
            return TransferReason::none;

        case CURLE_ABORTED_BY_CALLBACK:
            return TransferReason::cancelled;

        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TransferReason::nameNotResolved;

        case CURLE_COULDNT_CONNECT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_TOO_MANY_REDIRECTS:
            return TransferReason::notConnected;

        // With a lowest speed set, a time-out after connecting gives tooSlow and one before it
        // gives timedOut. With no lowest speed set, both give timedOut.
        case CURLE_OPERATION_TIMEDOUT:
            // libcurl reports the lowest-speed limit and the connect time-out alike.
            return end.connected && end.lowSpeedLimited ? TransferReason::tooSlow : TransferReason::timedOut;

        case CURLE_FILESIZE_EXCEEDED:
            return TransferReason::tooLarge;

        // A write error gets here only when none of the body flags above explained it.
        case CURLE_READ_ERROR:
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_WRITE_ERROR:
            return TransferReason::localFileError;

        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return TransferReason::connectionLost;

        // For the remaining codes, whether a connection was made is all that tells the two reasons
        // apart.
        default:
            return end.connected ? TransferReason::connectionLost : TransferReason::notConnected;
    }
}

TransferOutcome::Result resultForReason (TransferReason reason, long status)
{
    if (reason == TransferReason::none)
        return TransferOutcome::Result::completed;

    if (reason == TransferReason::cancelled)
        return TransferOutcome::Result::cancelled;

    // Goes by the answer, not the connection: connectionLost with status 0 gives notConnected,
    // while with status 200 it gives failed.
    return status > 0 ? TransferOutcome::Result::failed : TransferOutcome::Result::notConnected;
}

juce::String describeReason (TransferReason reason)
{
    // Without a default case, compilers can warn when a new reason has no text here.
    switch (reason)
    {
        case TransferReason::none: return "done";
        case TransferReason::notConnected: return "cannot connect";
        case TransferReason::nameNotResolved: return "the service's name cannot be looked up";
        case TransferReason::timedOut: return "no answer in time";
        case TransferReason::tooSlow: return "the transfer was too slow";
        case TransferReason::tooLarge: return "the answer is too large";
        case TransferReason::httpStatus: return "the service answered with an error";
        case TransferReason::redirectRefused: return "a redirect was refused";
        case TransferReason::connectionLost: return "the connection was lost";
        case TransferReason::notSecure: return "the service's certificate is not trusted";
        case TransferReason::cancelled: return "cancelled";
        case TransferReason::localFileError: return "a local file cannot be read or written";
        case TransferReason::setupFailed: return "the transfer cannot be set up here";
    }

    return {};
}
} // namespace larkhelm

// The result is derived, never passed in: httpStatus with 404 gives failed, and cancelled gives
// cancelled whatever the status. Fields not set here keep their defaults, so a caller that has
// byte counts or a final address must add them afterwards.
TransferOutcome TransferOutcome::ended (TransferReason why, const juce::String& errorText, int answerStatus)
{
    TransferOutcome outcome;
    outcome.reason = why;
    outcome.status = answerStatus;
    outcome.result = larkhelm::resultForReason (why, answerStatus);
    outcome.error = errorText;
    return outcome;
}
