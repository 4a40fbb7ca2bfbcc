#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace larkhelm::devservice
{
/** The median fundamental of the voiced stretches of a recording, by normalised
    autocorrelation over frames spread across it; 0 when nothing periodic was found.
*/
double estimatePitch (const juce::AudioBuffer<float>&, double sampleRate);

/** Whole steps from the measured pitch toward the voice's target, limited to -12..12. */
int stepsToward (double measuredHz, double targetHz);
} // namespace larkhelm::devservice
