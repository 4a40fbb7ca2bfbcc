#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace larkhelm
{
/** Makes a PCM WAV file whose writing stopped part way say what it holds: the audio is
    cut to whole sample frames (to an even number of bytes, as RIFF wants, since no pad
    byte may be added on a full disk), and the RIFF and data sizes are set to match.
    Nothing but those sizes and the cut tail changes, so every other chunk (the Broadcast
    Wave time reference among them) stays as it was. The data chunk must be the file's
    last. Returns the sample frames kept, or nothing when the file is no such WAV file or
    cannot be written.
*/
std::optional<juce::int64> fitWaveSizesToData (const juce::File& wavFile);
} // namespace larkhelm
