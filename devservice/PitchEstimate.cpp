/*
 * Estimates the pitch of a recording and turns the distance to a target pitch into semitones.
 * estimatePitch mixes evenly spread frames to mono, drops the quiet ones, asks framePitch about
 * the rest and takes the median. A pitch of 0 means that none was found, and stepsToward answers
 * that with no shift.
 */
#include "PitchEstimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace larkhelm::devservice
{
namespace
{
constexpr double lowestPitch = 60.0;
constexpr double highestPitch = 1100.0;
constexpr int maxFrames = 240;

// Normalised autocorrelation of one frame; the first lag whose peak comes close to the
// best one wins, which keeps octave errors down.
double framePitch (const float* x, int length, double sampleRate)
{
    // At 44100 Hz the lags run from 40 to 735. With a frame of 2048 samples the window is 1313, so
    // the highest index read, x[i + lag], is exactly the last sample of the frame.
    const auto minLag = juce::jmax (2, (int) (sampleRate / highestPitch));
    const auto maxLag = juce::jmin (length / 2, (int) (sampleRate / lowestPitch));
    const auto window = length - maxLag;

    if (maxLag <= minLag || window <= 0)
        return 0.0;

    std::vector<double> score ((size_t) (maxLag + 2), 0.0);
    double best = 0.0;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        double cross = 0.0, energyA = 0.0, energyB = 0.0;

        for (int i = 0; i < window; ++i)
        {
            cross += (double) x[i] * x[i + lag];
            energyA += (double) x[i] * x[i];
            energyB += (double) x[i + lag] * x[i + lag];
        }

        // Dividing by both energies makes the score independent of loudness, and the test avoids
        // dividing by zero in silence.
        score[(size_t) lag] = energyA > 0.0 && energyB > 0.0 ? cross / std::sqrt (energyA * energyB) : 0.0;
        best = juce::jmax (best, score[(size_t) lag]);
    }

    // A weak best score means that the frame does not repeat clearly, as with noise, so it gives
    // no pitch.
    if (best < 0.6)
        return 0.0;

    for (int lag = minLag + 1; lag < maxLag; ++lag)
    {
        const auto s = score[(size_t) lag];

        // Twice the true period also scores high. If lag 400 scores 0.98 and lag 200 peaks at
        // 0.93, the limit is 0.882, so lag 200 wins and gives 220.5 Hz instead of 110.25.
        if (s >= 0.9 * best && s >= score[(size_t) lag - 1] && s >= score[(size_t) lag + 1])
        {
            // Parabolic interpolation around the peak for a fractional lag.
            const auto a = score[(size_t) lag - 1], c = score[(size_t) lag + 1];
            const auto denominator = a - 2.0 * s + c;
            // Scores of 0.90, 0.98 and 0.94 give 0.5 * -0.04 / -0.12, a shift of about 0.17
            // towards the higher neighbour. Three equal scores make the denominator 0 and leave
            // the lag as it is.
            const auto shift = ! juce::exactlyEqual (denominator, 0.0) ? 0.5 * (a - c) / denominator : 0.0;
            return sampleRate / (lag + juce::jlimit (-0.5, 0.5, shift));
        }
    }

    return 0.0;
}
} // namespace

double estimatePitch (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto numSamples = audio.getNumSamples();
    const auto frameLength = juce::nextPowerOfTwo ((int) (sampleRate / lowestPitch) * 2 + 16);

    if (numSamples < frameLength || sampleRate <= 0.0 || audio.getNumChannels() == 0)
        return 0.0;

    // Frames overlap by half until the cap is reached, then spread out. Ten seconds at 44100 Hz
    // would need 429 frames, so 240 are used with a hop of 1836, and the last one still ends
    // inside the audio.
    const auto numFrames = juce::jmin (maxFrames, (numSamples - frameLength) / (frameLength / 2) + 1);
    const auto hop = numFrames > 1 ? (numSamples - frameLength) / (numFrames - 1) : 0;
    const auto loudest = audio.getMagnitude (0, numSamples);
    std::vector<float> mono ((size_t) frameLength);
    std::vector<double> pitches;

    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto start = frame * hop;
        std::fill (mono.begin(), mono.end(), 0.0f);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            juce::FloatVectorOperations::add (mono.data(), audio.getReadPointer (channel, start), frameLength);

        const auto range = juce::FloatVectorOperations::findMinAndMax (mono.data(), frameLength);
        const auto level = juce::jmax (-range.getStart(), range.getEnd()) / (float) audio.getNumChannels();

        if (level < loudest * 0.1f)
            continue;

        if (const auto pitch = framePitch (mono.data(), frameLength, sampleRate); pitch > 0.0)
            pitches.push_back (pitch);
    }

    if (pitches.empty())
        return 0.0;

    // The median keeps a few octave errors from pulling the result: 110, 112 and 220 give 112. An
    // even count takes the upper of the two middle values.
    std::nth_element (pitches.begin(), pitches.begin() + (long) pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

int stepsToward (double measuredHz, double targetHz)
{
    if (measuredHz <= 0.0 || targetHz <= 0.0)
        return 0;

    // From 110 to 165 Hz is 7.02 semitones, rounded to 7. Anything beyond an octave is held at 12
    // either way.
    return juce::jlimit (-12, 12, (int) std::lround (12.0 * std::log2 (targetHz / measuredHz)));
}
} // namespace larkhelm::devservice
