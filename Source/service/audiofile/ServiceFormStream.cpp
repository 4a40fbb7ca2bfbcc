/*
 * Serves an audio file as the bytes of a WAV file, made on demand. read() hands out what is in
 * pending, first the header and then one converted block after another. For each block
 * convertNextBlock() gets frames from fillInput(), which low-passes them when the rate goes down,
 * then interpolates, dithers and packs them. Filter, interpolators and dither carry state from
 * block to block, so blocks can only be made in order, and going back means restart().
 * openInServiceForm() skips all this for a file already in the right form.
 */
#include "service/audiofile/ServiceFormStream.h"

#include <array>
#include <cmath>

namespace larkhelm
{
namespace
{
constexpr int blockFrames = 4096;
constexpr int headerBytes = 44;
constexpr int bytesPerSample = serviceBitsPerSample / 8;

// The low-pass before a rate goes down: a Blackman-windowed sinc, odd in length so that
// its delay is a whole number of samples and can be taken out exactly.
constexpr int lowPassTaps = 63;
constexpr int lowPassDelay = lowPassTaps / 2;

// LagrangeInterpolator answers two input samples late; that many go in before the first output.
constexpr int lagrangeDelay = 2;

void putTag (char* at, const char (&tag)[5])
{
    std::memcpy (at, tag, 4);
}

void putUint32 (char* at, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (char) (juce::uint8) (value >> (8 * i));
}

void putUint16 (char* at, juce::uint16 value)
{
    at[0] = (char) (juce::uint8) value;
    at[1] = (char) (juce::uint8) (value >> 8);
}

/** Cut-off below the new Nyquist frequency, as a fraction of the input rate. */
std::array<float, lowPassTaps> lowPassFor (double ratio)
{
    // In cycles per input sample: from 96 kHz the ratio is about 2.177 and the cut-off about
    // 0.2067, which is 19845 Hz.
    const auto cutoff = 0.45 / ratio; // 0.9 of the output's Nyquist frequency
    std::array<float, lowPassTaps> taps {};
    double sum = 0.0;

    for (int i = 0; i < lowPassTaps; ++i)
    {
        const auto n = (double) (i - lowPassDelay);
        // At the centre n is 0 and the formula would divide by zero; 2 * cutoff is its limit
        // there.
        const auto sinc = i == lowPassDelay ? 2.0 * cutoff : std::sin (2.0 * juce::MathConstants<double>::pi * cutoff * n) / (juce::MathConstants<double>::pi * n);
        const auto phase = 2.0 * juce::MathConstants<double>::pi * (double) i / (double) (lowPassTaps - 1);
        const auto window = 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
        taps[(size_t) i] = (float) (sinc * window);
        sum += sinc * window;
    }

    for (auto& t : taps)
        t = (float) (t / sum); // unity gain for what passes

    return taps;
}
} // namespace

//==============================================================================
/** The state that carries from one block to the next: the filter's last inputs and the
    interpolators, one per channel.
*/
struct ServiceFormStream::Resampler
{
    Resampler (int channels, double r) : ratio (r), lowPass (lowPassFor (r)), history ((size_t) channels), interpolators ((size_t) channels)
    {
        reset();
    }

    bool filters() const { return ratio > 1.0; }
    bool interpolates() const { return ! juce::exactlyEqual (ratio, 1.0); }

    void reset()
    {
        // Each output needs the 62 inputs before its newest one; silence stands in for those
        // before the file's start.
        for (auto& h : history)
            h.assign ((size_t) lowPassTaps - 1, 0.0f);

        for (auto& i : interpolators)
            i.reset();

        delayLeft = filters() ? lowPassDelay : 0;
        primed = ! interpolates();
    }

    /** Filters count samples of one channel in place. */
    void filter (int channel, float* samples, int count)
    {
        auto& past = history[(size_t) channel];
        scratch.resize (past.size() + (size_t) count);
        std::copy (past.begin(), past.end(), scratch.begin());
        std::copy (samples, samples + count, scratch.begin() + (std::ptrdiff_t) past.size());

        for (int i = 0; i < count; ++i)
        {
            // scratch[i + taps - 1] is the newest input for this output.
            const auto* x = scratch.data() + i;
            float sum = 0.0f;

            for (int k = 0; k < lowPassTaps; ++k)
                sum += lowPass[(size_t) k] * x[lowPassTaps - 1 - k];

            samples[i] = sum;
        }

        // The inputs are kept from scratch because samples now holds filtered values. Taking them
        // from its end works for a count below 62 too.
        std::copy (scratch.end() - (std::ptrdiff_t) past.size(), scratch.end(), past.begin());
    }

    double ratio;
    std::array<float, lowPassTaps> lowPass;
    std::vector<std::vector<float>> history;
    std::vector<juce::LagrangeInterpolator> interpolators;
    std::vector<float> scratch;
    int delayLeft = 0; // filtered samples still to drop: the filter's delay
    bool primed = false;
};

//==============================================================================
ServiceFormStream::ServiceFormStream (std::unique_ptr<juce::AudioFormatReader> r) : reader (std::move (r))
{
    if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return;

    numChannels = (int) reader->numChannels;
    // Above 1 when the rate goes down: 48 kHz gives about 1.088, and 48000 input frames make 44100
    // output frames.
    ratio = reader->sampleRate / serviceSampleRate;
    outputFrames = (juce::int64) std::llround ((double) reader->lengthInSamples / ratio);

    const auto dataBytes = outputFrames * numChannels * bytesPerSample;

    // A RIFF file counts its bytes in 32 bits.
    if (outputFrames <= 0 || dataBytes + headerBytes - 8 > (juce::int64) 0xffffffffu)
        return;

    // Set only after the checks, since a length above 0 is what openedOk() goes by. restart()
    // below needs both this and the resampler.
    totalLength = headerBytes + dataBytes;
    resampler = std::make_unique<Resampler> (numChannels, ratio);

    // The most one block asks for, with a little to spare; the extra blockFrames leave fillInput()
    // room for a sizeable read behind the leftovers. From 48 kHz this is 4459 + 4 = 4463, and the
    // buffer holds 8559 frames.
    const auto inputFramesPerBlock = (int) std::ceil (blockFrames * ratio) + lagrangeDelay + 2;
    input.setSize (numChannels, inputFramesPerBlock + blockFrames);
    output.setSize (numChannels, blockFrames);
    restart();
}

ServiceFormStream::~ServiceFormStream() = default;

// Everything that shapes the bytes goes back to its first state, filter history and dither seed
// included; leaving one out would make a second pass differ from the first. Call it only once the
// resampler exists.
void ServiceFormStream::restart()
{
    position = 0;
    inputReadFrom = 0;
    inputStart = inputEnd = 0;
    framesProduced = 0;
    failed = false;
    dither.setSeed (0x4c61726b); // the same bytes on every pass
    resampler->reset();
    pending.clear();
    pendingStart = 0;
    writeHeader();
}

void ServiceFormStream::writeHeader()
{
    // The constructor turned down results too long for 32 bits, so the casts here lose nothing.
    // For stereo the block align is 4 and the byte rate 176400.
    const auto dataBytes = (juce::uint32) (totalLength - headerBytes);
    const auto blockAlign = (juce::uint16) (numChannels * bytesPerSample);

    pending.resize (headerBytes);
    auto* h = pending.data();
    putTag (h, "RIFF");
    putUint32 (h + 4, (juce::uint32) (totalLength - 8));
    putTag (h + 8, "WAVE");
    putTag (h + 12, "fmt ");
    putUint32 (h + 16, 16);
    putUint16 (h + 20, 1); // integer PCM
    putUint16 (h + 22, (juce::uint16) numChannels);
    putUint32 (h + 24, (juce::uint32) serviceSampleRate);
    putUint32 (h + 28, (juce::uint32) serviceSampleRate * blockAlign);
    putUint16 (h + 32, blockAlign);
    putUint16 (h + 34, (juce::uint16) serviceBitsPerSample);
    putTag (h + 36, "data");
    putUint32 (h + 40, dataBytes);
}

// Makes at least framesWanted frames available from inputStart on, filtered if need be. It reads
// as many as the buffer has room for, so a later call may find enough there already. False when
// the reader fails.
bool ServiceFormStream::fillInput (int framesWanted)
{
    while (inputEnd - inputStart < framesWanted)
    {
        // What is left moves to the front; the rest of the buffer takes the next frames.
        if (inputStart > 0)
        {
            for (int c = 0; c < numChannels; ++c)
                std::memmove (input.getWritePointer (c), input.getReadPointer (c, inputStart),
                              sizeof (float) * (size_t) (inputEnd - inputStart));

            inputEnd -= inputStart;
            inputStart = 0;
        }

        const auto count = input.getNumSamples() - inputEnd;
        jassert (count > lowPassDelay);

        // Past the file's end the reader gives silence, which lets the filter and the
        // interpolator finish the last samples.
        std::vector<float*> channels ((size_t) numChannels);
        for (int c = 0; c < numChannels; ++c)
            channels[(size_t) c] = input.getWritePointer (c, inputEnd);

        if (! reader->read (channels.data(), numChannels, inputReadFrom, count))
            return false;

        inputReadFrom += count;

        if (resampler->filters())
            for (int c = 0; c < numChannels; ++c)
                resampler->filter (c, channels[(size_t) c], count);

        // The filter's output lags by 31 samples, so the first 31 are skipped by moving
        // inputStart. The first read is longer than that, so the whole drop happens while the
        // buffer is still empty.
        const auto dropped = juce::jmin (resampler->delayLeft, count);
        resampler->delayLeft -= dropped;

        if (inputEnd == inputStart)
            inputStart += dropped;
        else
            jassert (dropped == 0);

        inputEnd += count;
    }

    return true;
}

// Replaces pending with the next block, so the old bytes must have been read out. False when no
// frames are left or the input cannot be read.
bool ServiceFormStream::convertNextBlock()
{
    const auto frames = (int) juce::jmin ((juce::int64) blockFrames, outputFrames - framesProduced);

    if (frames <= 0)
        return false;

    if (! resampler->interpolates())
    {
        if (! fillInput (frames))
            return false;

        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, 0, input, c, inputStart, frames);

        inputStart += frames;
    }
    else
    {
        // Two inputs go in at speed 1.0 and their outputs are thrown away, which takes out the
        // interpolator's delay. Once after a restart is enough, as the interpolators keep their
        // state between blocks.
        if (! resampler->primed)
        {
            if (! fillInput (lagrangeDelay))
                return false;

            float ignored[lagrangeDelay];

            for (int c = 0; c < numChannels; ++c)
                resampler->interpolators[(size_t) c].process (1.0, input.getReadPointer (c, inputStart), ignored, lagrangeDelay);

            inputStart += lagrangeDelay;
            resampler->primed = true;
        }

        // The 2 spare frames cover the fraction of a sample carried over from the block before.
        if (! fillInput ((int) std::ceil (frames * ratio) + 2))
            return false;

        int used = 0;

        // The channels run at the same ratio from the same state, so they use equally many inputs
        // and the last count serves for all.
        for (int c = 0; c < numChannels; ++c)
            used = resampler->interpolators[(size_t) c].process (ratio, input.getReadPointer (c, inputStart), output.getWritePointer (c), frames);

        inputStart += used;
    }

    // Interleaved little-endian 16-bit, each sample rounded with TPDF dither of one step.
    pending.resize ((size_t) (frames * numChannels * bytesPerSample));
    auto* out = pending.data();

    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            const auto noise = dither.nextFloat() - dither.nextFloat();
            const auto scaled = std::floor (output.getSample (c, i) * 32768.0f + noise + 0.5f);
            // A sample of 1.0 scales to 32768, which does not fit 16 bits; the limit makes it
            // 32767.
            const auto value = (juce::int16) juce::jlimit (-32768.0f, 32767.0f, scaled);
            putUint16 (out, (juce::uint16) value);
            out += bytesPerSample;
        }
    }

    pendingStart = 0;
    framesProduced += frames;
    return true;
}

int ServiceFormStream::read (void* destBuffer, int maxBytesToRead)
{
    if (! openedOk() || failed)
        return 0;

    auto* dest = static_cast<char*> (destBuffer);
    int done = 0;

    while (done < maxBytesToRead && position < totalLength)
    {
        // position is still short of totalLength here, so false means that the input failed, not
        // that the audio ended. Bytes copied so far are still returned; later reads give 0 until
        // restart().
        if (pendingStart >= pending.size() && ! convertNextBlock())
        {
            failed = true;
            break;
        }

        const auto n = (int) juce::jmin ((size_t) (maxBytesToRead - done), pending.size() - pendingStart);
        std::memcpy (dest + done, pending.data() + pendingStart, (size_t) n);
        pendingStart += (size_t) n;
        done += n;
        position += n;
    }

    return done;
}

bool ServiceFormStream::setPosition (juce::int64 newPosition)
{
    if (! openedOk())
        return false;

    newPosition = juce::jlimit ((juce::int64) 0, totalLength, newPosition);

    if (newPosition < position)
        restart();

    // Skipping converts the audio and throws it away, because filter, interpolators and dither
    // depend on what came before. A far seek thus costs as much as reading up to there.
    char skipped[4096];

    while (position < newPosition)
        if (read (skipped, (int) juce::jmin ((juce::int64) sizeof (skipped), newPosition - position)) <= 0)
            return false;

    return true;
}

//==============================================================================
bool isInServiceForm (const juce::File& file)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and true has the stream deleted when no reader can be
    // made.
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    return reader != nullptr && juce::exactlyEqual (reader->sampleRate, serviceSampleRate) && reader->bitsPerSample == (unsigned int) serviceBitsPerSample
        && ! reader->usesFloatingPointData;
}

std::unique_ptr<juce::InputStream> openInServiceForm (const juce::File& file)
{
    if (isInServiceForm (file))
    {
        auto own = std::make_unique<juce::FileInputStream> (file);
        return own->openedOk() ? std::move (own) : nullptr;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // A file that no format can open gives a null reader; the constructor accepts that, and
    // openedOk() then leads to a null result.
    auto converted = std::make_unique<ServiceFormStream> (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));
    return converted->openedOk() ? std::move (converted) : nullptr;
}
} // namespace larkhelm
