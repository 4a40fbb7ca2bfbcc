/*
 * Settles an ended transfer: a complete 2xx outcome stands only if its file's commit gives the
 * file its name, and otherwise turns into a failure or a cancel. Without a file the outcome passes
 * through unchanged. settle() moves the outcome out and drops the file, so it has one use.
 */
#include "service/net/TransferEnding.h"

TransferEnding::TransferEnding (TransferOutcome o, std::unique_ptr<FileBody> f, std::shared_ptr<CancelGate> g)
    : outcome (std::move (o)), file (std::move (f)), gate (std::move (g))
{
}

TransferOutcome TransferEnding::settle()
{
    auto result = std::move (outcome);

    if (file == nullptr)
        return result;

    if (result.isComplete2xx())
    {
        const auto commit = file->commit (gate.get());

        if (commit == FileBody::Commit::named)
        {
            result.savedAs = file->getSavedAs();
        }
        else
        {
            const auto cancelled = commit == FileBody::Commit::cancelled;
            const auto kept = file->getTemporary();
            // With status 200 and localFileError, ended() derives the result failed, since an
            // answer had begun.
            auto failed = TransferOutcome::ended (cancelled ? TransferReason::cancelled : TransferReason::localFileError,
                                                  cancelled             ? juce::String ("cancelled")
                                                  : kept.existsAsFile() ? "cannot name the file; it is kept whole as " + kept.getFullPathName()
                                                                        : juce::String ("cannot write the file"),
                                                  result.status);
            // ended() fills in reason, status, result and error only, so these are carried over by
            // hand.
            failed.bytesReceived = result.bytesReceived;
            failed.expectedLength = result.expectedLength;
            failed.finalUrl = result.finalUrl;

            if (kept.existsAsFile())
                failed.keptAs = kept;

            result = std::move (failed);
        }
    }

    file->abort();
    file.reset();
    return result;
}
