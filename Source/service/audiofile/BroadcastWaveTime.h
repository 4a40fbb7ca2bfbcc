#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace larkhelm
{
/** The Broadcast Wave time reference of a WAV file: the position of its first sample on
    the timeline it was taken from, in samples, as its "bext" chunk holds it. Nothing when
    the file is not a RIFF WAVE file or has no bext chunk.
*/
std::optional<juce::int64> readBroadcastWaveTime (const juce::File& wavFile);

/** Gives a WAV file the time reference of its first sample. A bext chunk that the file
    has is updated in place; a file without one gets a new chunk appended after its last
    chunk, with the RIFF size grown to match. Either way no byte of the other chunks moves
    or changes, so the audio data stays byte-identical. False when the file is not a RIFF
    WAVE file (RF64 included) or cannot be written.
*/
bool writeBroadcastWaveTime (const juce::File& wavFile, juce::int64 timeReference);

/** For a converted result of a take with a time reference: a RIFF WAVE file gets it, as
    writeBroadcastWaveTime() gives it; a file of any other kind is left as it is. False
    only when a WAVE file could not be given it.
*/
bool carryBroadcastWaveTime (const juce::File& file, juce::int64 timeReference);
} // namespace larkhelm
