#include "service/audiofile/AudioFileCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace larkhelm
{
namespace
{
constexpr double maximumSeconds = 600.0;

AudioFileCheck refusal (AudioFileCheck::Outcome outcome, const char* title, const char* message)
{
    return { outcome, title, message };
}
} // namespace

AudioFileCheck checkAudioFile (const juce::File& file)
{
    // The service takes these four spellings only, so ".WAV" is refused on purpose.
    static const juce::StringArray acceptedExtensions { ".aif", ".aiff", ".wav", ".mp3" };

    if (! acceptedExtensions.contains (file.getFileExtension(), false))
        return refusal (AudioFileCheck::Outcome::wrongFileType, "Wrong File Type", "Audio files must be WAV, AIFF or MP3");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return refusal (AudioFileCheck::Outcome::cannotRead, "Cannot Read", "Audio file cannot be read");

    // Written as "not below the limit" so that a header without a sample rate, whose
    // length cannot be known, is refused as well.
    const auto seconds = (double) reader->lengthInSamples / reader->sampleRate;

    if (! (seconds < maximumSeconds))
        return refusal (AudioFileCheck::Outcome::tooLong, "Cannot Render", "Audio file must be less than 10 minutes in length");

    return {};
}
} // namespace larkhelm
