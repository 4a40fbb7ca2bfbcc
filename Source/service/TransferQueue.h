#pragma once

#include "service/Transfer.h"

#include <functional>
#include <memory>

/** Runs HTTP transfers on one worker thread of its own, several at a time, with libcurl's
    multi interface.

    Other threads start and cancel transfers through a locked queue and wake the worker;
    they never touch a running transfer. Each started transfer reports progress while it
    runs and exactly one outcome when it ends, both on the worker thread: keep those
    callbacks short and hand the work on (see AsyncTransfers for the message thread).

    Redirects are followed here rather than by the transfer library, so that every hop is
    checked against the request's AddressRule before anything connects to it; only http
    and https are followed, at most request.maxRedirects hops, and an Authorization header
    goes only to the scheme, host and port the request was first sent to.

    The worker starts with the first transfer, so an unused queue costs nothing. The
    destructor cancels whatever runs and joins the worker; it never kills it.
*/
class TransferQueue final
{
public:
    using Id = juce::uint64;

    struct Callbacks
    {
        std::function<void (const TransferProgress&)> progress; ///< worker thread, may be empty
        std::function<void (TransferOutcome)> finished;         ///< worker thread, exactly once
    };

    explicit TransferQueue (const juce::String& threadName = "transfers");
    ~TransferQueue();

    /** Queues a transfer; it starts at once on the worker. Any thread. */
    Id start (TransferRequest, Callbacks);

    /** Stops a transfer wherever it is; its outcome (cancelled) follows on the worker.
        Unknown or ended ids are ignored. Any thread.
    */
    void cancel (Id);

    /** Runs one transfer and waits for its outcome on the calling thread, which must not be
        the message thread of a window. shouldStop is asked every few milliseconds; when it
        says true the transfer is cancelled. progress, if given, is called on the worker.
    */
    TransferOutcome perform (TransferRequest,
                             const std::function<bool()>& shouldStop = {},
                             std::function<void (const TransferProgress&)> progress = {});

private:
    class Worker;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferQueue)
};

namespace larkhelm
{
/** Runs one transfer on a queue of its own and waits for it: for tests, tools and threads
    that have nothing else to do meanwhile.
*/
TransferOutcome performTransfer (TransferRequest, const std::function<bool()>& shouldStop = {});
} // namespace larkhelm
