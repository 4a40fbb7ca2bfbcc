#pragma once

#include "service/net/Transfer.h"

namespace larkhelm
{
/** What a transfer knew of itself when libcurl ended it. */
struct TransferEnd
{
    int curlCode = 0;             ///< libcurl's CURLcode
    long status = 0;              ///< the last status received, 0 when none
    bool connected = false;       ///< a connection to the service was made
    bool bodyTooLarge = false;    ///< the body was stopped for its size
    bool bodyWriteFailed = false; ///< the body could not be written to its file
    bool bodyRefused = false;     ///< a file target stopped reading an answer that was not 2xx
    bool lowSpeedLimited = false; ///< the request set a lowest speed
};

/** The one reason a transfer ended with, from what it knew at its end. A pure function:
    the table of libcurl's codes lives here and nowhere else.
*/
TransferReason reasonForEnd (const TransferEnd&);

/** The result that goes with a reason: completed for none, cancelled for cancelled,
    notConnected when no answer had begun, failed otherwise.
*/
TransferOutcome::Result resultForReason (TransferReason, long status);

/** A short text for people: what the reason means. */
juce::String describeReason (TransferReason);
} // namespace larkhelm
