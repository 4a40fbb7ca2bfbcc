#pragma once

#include "service/track/TrackDocument.h"

namespace larkhelm
{
/** The version that writeTrackState() writes. A reader keeps what it understands of a
    later version's block and passes over the rest.
*/
inline constexpr juce::uint32 trackStateVersion = 2;

/** The block a host saves with its project: the track's paths, ids, names and numbers,
    never audio and never the token.

    Layout: "LHTK", the version and the length of what follows (32 bits each, little
    endian), then entries of a 16-bit tag, a 32-bit length and that many bytes. Texts are
    UTF-8, numbers 64-bit little endian. The entries of a render follow the entry that
    begins it. A flat list of entries, so a reader needs no recursion and passes over the
    tags it does not know.
*/
juce::MemoryBlock writeTrackState (const TrackContents&);

struct TrackStateRead
{
    enum class Outcome
    {
        empty,   ///< an empty block, as earlier versions saved: nothing to restore
        refused, ///< not a block of ours, cut short, or holding something impossible
        read
    };

    Outcome outcome = Outcome::empty;
    TrackContents contents;
    juce::String reason; ///< why a block was refused
};

/** Reads a saved block. Anything that is not whole and well-formed is refused as a whole,
    so that a damaged or hostile block never restores half a track.
*/
TrackStateRead readTrackState (const void* data, size_t size);
} // namespace larkhelm
