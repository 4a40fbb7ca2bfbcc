#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** What the audio file region makes of a candidate file, with the alert that
    explains a refusal.
*/
struct AudioFileCheck
{
    enum class Outcome
    {
        accepted,
        wrongFileType,
        cannotRead,
        tooLong
    };

    Outcome outcome = Outcome::accepted;
    juce::String title, message; // empty when accepted

    bool isAccepted() const noexcept { return outcome == Outcome::accepted; }
};

/** Checks a file's extension (".aif", ".aiff", ".wav" or ".mp3", case-sensitive), that
    an audio reader can open it, and that it lasts less than 600 seconds.
*/
AudioFileCheck checkAudioFile (const juce::File& file);
} // namespace larkhelm
