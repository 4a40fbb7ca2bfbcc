#pragma once

#include "service/net/BodySink.h"
#include "service/net/CancelGate.h"
#include "service/net/Transfer.h"

#include <memory>

/** A transfer that has ended, with what is left to do: its file committed or removed.
    That can wait for the disk for long (a large result flushed to a slow disk, a large
    partial file removed), so it runs on a thread of its own, never on the transfer worker.
*/
class TransferEnding final
{
public:
    TransferEnding (TransferOutcome, std::unique_ptr<FileBody>, std::shared_ptr<CancelGate>);

    /** Commits the file of a whole 2xx answer (or removes what was written) and gives the
        transfer's final outcome. A cancel of the gate before the file claimed its name
        ends it as cancelled with nothing left behind. Call it once.
    */
    TransferOutcome settle();

private:
    TransferOutcome outcome;
    std::unique_ptr<FileBody> file;
    std::shared_ptr<CancelGate> gate;
};
