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

/** A time reference with the sample rate it counts in. */
struct TimeReference
{
    juce::int64 samples = 0;
    double sampleRate = 0.0; ///< 0 when the file names none
};

/** The file's time reference with the sample rate of its fmt chunk; nothing when it has no
    time reference (see readBroadcastWaveTime()).
*/
std::optional<TimeReference> readTimeReference (const juce::File& wavFile);

/** The same moment counted at another sample rate, rounded to the nearest sample. A rate
    that is not known (0) leaves the count as it is.
*/
juce::int64 countedAt (const TimeReference&, double sampleRate);

/** For a converted result of a take with a time reference: a RIFF WAVE file gets it,
    counted at the result's own sample rate, as writeBroadcastWaveTime() gives it. Empty
    text when that was done; otherwise the file is left as it is and the text says why it
    carries no time reference ("it is not a WAV file", ...).
*/
juce::String carryTimeReference (const juce::File& result, const TimeReference&);
} // namespace larkhelm
