#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace larkhelm
{
/** The form the service asks uploads to be in: 16-bit PCM WAV at 44.1 kHz. */
constexpr double serviceSampleRate = 44100.0;
constexpr int serviceBitsPerSample = 16;

/** An audio file read as a 16-bit 44.1 kHz WAV file, converted block by block while it is
    read, so that no converted copy of it is ever whole in memory or on the disk.

    Other rates are resampled (a linear-phase low-pass first when the rate goes down, then
    Lagrange interpolation, both delays taken out so the audio keeps its timing) and every
    sample is rounded to 16 bits with TPDF dither. The length is known from the start: the
    input's duration in samples at 44.1 kHz, rounded. The dither is seeded the same way
    every time, so reading again after a rewind gives the same bytes.
*/
class ServiceFormStream final : public juce::InputStream
{
public:
    /** Takes the reader of the audio to convert. Check openedOk() before reading. */
    explicit ServiceFormStream (std::unique_ptr<juce::AudioFormatReader>);
    ~ServiceFormStream() override;

    /** False when the reader cannot give audio, or the result would not fit a WAV file. */
    bool openedOk() const noexcept { return totalLength > 0; }

    /** The number of sample frames of the converted audio. */
    juce::int64 getNumFrames() const noexcept { return outputFrames; }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }

    /** Fewer bytes than asked for before the end mean that the input could not be read. */
    int read (void* destBuffer, int maxBytesToRead) override;

    /** Any position: an earlier one starts the conversion again from the beginning. */
    bool setPosition (juce::int64 newPosition) override;

private:
    void restart();
    bool convertNextBlock();
    bool fillInput (int framesWanted);
    void writeHeader();

    std::unique_ptr<juce::AudioFormatReader> reader;
    int numChannels = 0;
    double ratio = 1.0; // input samples per output sample
    juce::int64 outputFrames = 0, totalLength = 0, position = 0;

    struct Resampler;
    std::unique_ptr<Resampler> resampler;

    juce::AudioBuffer<float> input, output;
    juce::int64 inputReadFrom = 0; // the next frame of the file to read
    int inputStart = 0, inputEnd = 0;
    juce::int64 framesProduced = 0;

    std::vector<char> pending; // bytes made but not read yet
    size_t pendingStart = 0;
    juce::Random dither;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceFormStream)
};

/** True for a WAV file of 16-bit integer samples at 44.1 kHz: the service takes it as it is. */
bool isInServiceForm (const juce::File&);

/** The bytes to upload for an audio file the service should get in its own form: the
    file's own bytes when isInServiceForm(), otherwise a ServiceFormStream of it. Null
    when the file cannot be read as audio.
*/
std::unique_ptr<juce::InputStream> openInServiceForm (const juce::File&);
} // namespace larkhelm
