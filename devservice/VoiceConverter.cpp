/*
 * Converts a recording in memory from end to end: decode, choose the pitch steps, shift pitch and
 * formants, tilt the spectrum, match the level, write the WAV. convertVoice runs these stages in
 * order and passes one buffer from stage to stage, keeping the decoded input for the level
 * comparison. The cancel flag is polled between blocks while shifting and checked once after it,
 * so an incomplete shift is not written out.
 */
#include "VoiceConverter.h"

#include "PitchEstimate.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <limits>

namespace larkhelm::devservice
{
namespace
{
// Also given to the stretcher as its largest process size, so no block passed to it may be longer.
constexpr int blockSize = 4096;

bool readWhole (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // Besides broken or empty audio, this refuses files whose sample count does not fit an int,
    // which is what AudioBuffer uses for its length.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0 || reader->numChannels == 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    sampleRate = reader->sampleRate;
    // At most eight channels are taken; the buffer's size decides how many are read.
    audio.setSize ((int) juce::jmin (8u, reader->numChannels), (int) reader->lengthInSamples);
    return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
}

juce::AudioBuffer<float> shift (const juce::AudioBuffer<float>& input, double sampleRate, int steps, double formantScale,
                                const std::atomic<bool>& cancel)
{
    using Stretcher = RubberBand::RubberBandStretcher;
    const auto channels = input.getNumChannels();
    const auto length = input.getNumSamples();

    // The time ratio of 1.0 keeps the duration, and the pitch ratio is 2^(steps/12): 12 steps give
    // 2.0, -12 give 0.5 and 0 gives 1.0.
    Stretcher stretcher ((size_t) sampleRate, (size_t) channels,
                         Stretcher::OptionProcessOffline | Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort
                             | Stretcher::OptionFormantPreserved
                             | Stretcher::OptionChannelsTogether,
                         1.0, std::pow (2.0, steps / 12.0));
    stretcher.setFormantScale (formantScale);
    stretcher.setExpectedInputDuration ((size_t) length);
    stretcher.setMaxProcessSize (blockSize);

    std::vector<const float*> in ((size_t) channels);

    // Offline mode needs the whole input studied before any of it is processed, hence two passes
    // over the same blocks. The last block must be flagged as final: for 10,000 samples the blocks
    // start at 0, 4096 and 8192, and the third holds 1808 and ends exactly at the length.
    for (int start = 0; start < length && ! cancel; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, length - start);

        for (int c = 0; c < channels; ++c)
            in[(size_t) c] = input.getReadPointer (c, start);

        stretcher.study (in.data(), (size_t) count, start + count >= length);
    }

    juce::AudioBuffer<float> output (channels, length);
    // Samples the stretcher does not deliver, after a cancel or when the waiting below runs out,
    // stay silent instead of undefined.
    output.clear();
    std::vector<float*> out ((size_t) channels);
    int written = 0;

    // Takes whatever is ready, capped so that writing stops at the input's length; surplus output
    // is left in the stretcher. available() returns -1 once everything has been retrieved, which
    // also ends the loop.
    const auto collect = [&] {
        for (auto available = stretcher.available(); available > 0 && written < length; available = stretcher.available())
        {
            const auto count = juce::jmin (available, length - written);

            for (int c = 0; c < channels; ++c)
                out[(size_t) c] = output.getWritePointer (c, written);

            written += (int) stretcher.retrieve (out.data(), (size_t) count);
        }
    };

    for (int start = 0; start < length && ! cancel; start += blockSize)
    {
        const auto count = juce::jmin (blockSize, length - start);

        for (int c = 0; c < channels; ++c)
            in[(size_t) c] = input.getReadPointer (c, start);

        stretcher.process (in.data(), (size_t) count, start + count >= length);
        // Draining after each block keeps finished output from piling up inside the stretcher.
        collect();
    }

    // Offline processing has everything ready after the final block; the bound only
    // guards against a library that keeps reporting nothing available.
    for (int idle = 0; ! cancel && written < length && stretcher.available() >= 0 && idle < 2000; ++idle)
    {
        collect();

        // Sleeping only when nothing is ready makes the 2000 rounds a wait of about two seconds at
        // the least, not a busy loop.
        if (stretcher.available() == 0)
            juce::Thread::sleep (1);
    }

    return output;
}

// A gentle tilt around 1 kHz: two shelves in opposite directions, each 2 x `dbPerOctave` dB.
void tilt (juce::AudioBuffer<float>& audio, double sampleRate, double dbPerOctave)
{
    if (juce::exactlyEqual (dbPerOctave, 0.0))
        return;

    // A tilt of 1.5 gives 3 dB, a gain of about 1.41 above 1 kHz and its inverse, about 0.71,
    // below. A negative tilt swaps the two, making the sound darker.
    const auto gain = juce::Decibels::decibelsToGain (dbPerOctave * 2.0);
    const auto high = juce::IIRCoefficients::makeHighShelf (sampleRate, 1000.0, 0.7, gain);
    const auto low = juce::IIRCoefficients::makeLowShelf (sampleRate, 1000.0, 0.7, 1.0 / gain);

    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        // Filters remember past samples, so each channel gets a fresh pair; sharing them would
        // leak one channel's ending into the next.
        juce::IIRFilter highShelf, lowShelf;
        highShelf.setCoefficients (high);
        lowShelf.setCoefficients (low);
        highShelf.processSamples (audio.getWritePointer (c), audio.getNumSamples());
        lowShelf.processSamples (audio.getWritePointer (c), audio.getNumSamples());
    }
}

bool writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto partial = target.getSiblingFile (target.getFileName() + ".part");
    // FileOutputStream appends to an existing file, so a leftover from an interrupted run would
    // end up in front of the new data.
    partial.deleteFile();

    {
        // The inner scope destroys the writer before the move, which completes the WAV header and
        // closes the file.
        auto stream = std::make_unique<juce::FileOutputStream> (partial);

        if (! stream->openedOk())
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 16, {}, 0));

        if (writer == nullptr)
            return false;

        // From here the writer owns the stream and deletes it. Releasing earlier would leak it
        // when no writer could be made; not releasing would delete it twice.
        stream.release();

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return false;
    }

    return partial.moveFileTo (target);
}
} // namespace

ConversionOutcome convertVoice (const ConversionSettings& settings, const std::atomic<bool>& cancel)
{
    ConversionOutcome outcome;
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;

    if (! readWhole (settings.input, audio, sampleRate))
    {
        outcome.error = "the upload is not readable audio";
        return outcome;
    }

    // Automatic mode ignores the requested transpose; otherwise that is limited to an octave
    // either way, so 15 becomes 12.
    if (settings.autoTranspose)
    {
        outcome.measuredPitchHz = estimatePitch (audio, sampleRate);
        outcome.stepsApplied = stepsToward (outcome.measuredPitchHz, settings.artist.targetPitchHz);
    }
    else
    {
        outcome.stepsApplied = juce::jlimit (-12, 12, settings.transpose);
    }

    auto converted = shift (audio, sampleRate, outcome.stepsApplied, settings.artist.formantScale, cancel);

    // A cancelled shift returns a partly silent buffer, so this check has to come before anything
    // is written.
    if (cancel)
    {
        outcome.error = "the service stopped";
        return outcome;
    }

    tilt (converted, sampleRate, settings.artist.tilt);

    // Keep the level of the input, and never clip.
    const auto inputPeak = audio.getMagnitude (0, audio.getNumSamples());
    // Measured after the tilt, because the shelves change the peak as well.
    const auto outputPeak = converted.getMagnitude (0, converted.getNumSamples());

    // An input peak of 0.5 and an output peak of 0.8 give a gain of 0.625; an input peak of 1.0 is
    // held to 0.98. Silent output is skipped, as it would divide by zero.
    if (outputPeak > 0.0f)
        converted.applyGain (juce::jmin (inputPeak, 0.98f) / outputPeak);

    // The result is not checked here: without the folder, opening the partial file fails and
    // writeWav reports it.
    settings.output.getParentDirectory().createDirectory();

    if (! writeWav (settings.output, converted, sampleRate))
    {
        outcome.error = "the result could not be written";
        return outcome;
    }

    // Set only here, so each early return leaves it false beside its error text.
    outcome.succeeded = true;
    return outcome;
}
} // namespace larkhelm::devservice
