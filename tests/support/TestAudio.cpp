/*
 * Makes audio files for tests and measures what comes back. Both writers open their target through
 * createWriter, which replaces an existing file and sets up 16-bit output; an MP3 is first written
 * as a WAV and then handed to the external lame program. readAudio loads a file as floats, and
 * estimateFrequency can then tell which tone the samples hold. Failures come back as false, an
 * empty buffer or an empty File, so callers have to check.
 */
#include "support/TestAudio.h"

#include "support/SandboxHome.h"

namespace larkhelm::test
{
namespace
{
std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& target, bool aiff, double sampleRate, int channels)
{
    // A JUCE file output stream appends to an existing file, so the old one has to go first.
    target.deleteFile();
    target.getParentDirectory().createDirectory();

    std::unique_ptr<juce::OutputStream> stream (target.createOutputStream().release());
    if (stream == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    // If no writer can be made, the stream stays with its unique_ptr and is closed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 16, {}, 0));

    if (writer != nullptr)
        stream.release(); // the writer owns it now

    return writer;
}
} // namespace

bool writeSine (const juce::File& target, AudioFileKind kind, double sampleRate, double seconds,
                double frequency, int channels, float amplitude)
{
    // For take.mp3 the sine goes to take.source.wav beside it.
    const auto wavTarget = kind == AudioFileKind::mp3 ? target.withFileExtension (".source.wav") : target;
    auto writer = createWriter (wavTarget, kind == AudioFileKind::aiff, sampleRate, channels);
    if (writer == nullptr)
        return false;

    const auto length = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (channels, length);

    for (int i = 0; i < length; ++i)
    {
        const auto value = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, i, value);
    }

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, length))
        return false;

    // Destroying the writer completes the WAV header and closes the file, which lame needs before
    // it reads it.
    writer.reset();

    if (kind != AudioFileKind::mp3)
        return true;

    juce::ChildProcess lame;
    if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wavTarget.getFullPathName(), target.getFullPathName() }))
        return false;

    lame.waitForProcessToFinish (60000);
    wavTarget.deleteFile();
    return lame.getExitCode() == 0 && target.existsAsFile();
}

bool writeSilentWav (const juce::File& target, double sampleRate, juce::int64 lengthInSamples, int channels)
{
    auto writer = createWriter (target, false, sampleRate, channels);
    if (writer == nullptr)
        return false;

    // One block is reused, so memory does not grow with the length: 100000 samples go out as 65536
    // and then 34464.
    juce::AudioBuffer<float> silence (channels, 65536);
    silence.clear();

    for (juce::int64 written = 0; written < lengthInSamples;)
    {
        const auto chunk = (int) juce::jmin ((juce::int64) silence.getNumSamples(), lengthInSamples - written);
        if (! writer->writeFromAudioSampleBuffer (silence, 0, chunk))
            return false;
        written += chunk;
    }

    return true;
}

juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    // Set only on success; for an unreadable file the caller's value stays as it was.
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;

    return buffer;
}

// Counts whole periods between the first and the last rising crossing. Crossings at samples 100,
// 300 and 500 span two periods in 400 samples, so at 44100 Hz the result is 2 * 44100 / 400 =
// 220.5. The range must lie inside the buffer.
double estimateFrequency (const juce::AudioBuffer<float>& buffer, double sampleRate, int startSample, int numSamples)
{
    int firstCrossing = -1, lastCrossing = -1, crossings = 0;

    for (int i = startSample + 1; i < startSample + numSamples; ++i)
    {
        if (buffer.getSample (0, i - 1) < 0.0f && buffer.getSample (0, i) >= 0.0f)
        {
            if (firstCrossing < 0)
                firstCrossing = i;
            else
                ++crossings;
            lastCrossing = i;
        }
    }

    // Fewer than two crossings span no period, and the division below would be by zero.
    if (crossings == 0)
        return 0.0;

    return crossings * sampleRate / (lastCrossing - firstCrossing);
}

// The extension picks the format, with WAV for anything but mp3, aif and aiff.
juce::File writeTake (const juce::String& fileName, double seconds)
{
    const auto file = freshFolder ("takes").getChildFile (fileName);
    const auto kind = file.hasFileExtension ("mp3")      ? AudioFileKind::mp3
                    : file.hasFileExtension ("aif;aiff") ? AudioFileKind::aiff
                                                         : AudioFileKind::wav;

    if (! writeSine (file, kind, 44100.0, seconds, 220.0, 2, 0.5f))
        return {};

    return file;
}
} // namespace larkhelm::test
