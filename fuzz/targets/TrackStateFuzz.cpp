// Any saved block: reading it never crashes or runs past the block, and a block that is
// read comes back the same when written and read again, so that a project saved after a
// hostile block was restored holds only what the reader let in.
#include "service/track/TrackState.h"
#include "support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    larkhelm::fuzz::enterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Exactly the input's bytes, so that a read past its end is seen.
    juce::HeapBlock<std::uint8_t> copy (size);
    std::copy (data, data + size, copy.get());

    const auto read = larkhelm::readTrackState (copy.get(), size);

    if (read.outcome != larkhelm::TrackStateRead::Outcome::read)
    {
        if (read.outcome == larkhelm::TrackStateRead::Outcome::refused && read.reason.isEmpty())
            larkhelm::fuzz::fail ("a refusal says why", juce::String (size) + " bytes");
        return 0;
    }

    const auto written = larkhelm::writeTrackState (read.contents);
    const auto again = larkhelm::readTrackState (written.getData(), written.getSize());

    if (again.outcome != larkhelm::TrackStateRead::Outcome::read)
        larkhelm::fuzz::fail ("a block written from what was read is read again", again.reason);

    if (! (again.contents == read.contents))
        larkhelm::fuzz::fail ("what was read comes back the same", juce::String (read.contents.renders.size()) + " renders");

    return 0;
}
