/*
 * Holds the fixed table of demo voices and picks the one that an upload refers to. artistForUpload
 * searches the table that demoArtists builds once, and returns a copy, so callers can change
 * theirs freely. initialsOf shortens a name on its own, without the table.
 */
#include "Artists.h"

namespace larkhelm::devservice
{
const std::vector<Artist>& demoArtists()
{
    // Bass has no GPU model, so that its uploads carry "modelId" instead of "modelIdGPU".
    static const std::vector<Artist> artists {
        { "Tenor", "gpu-tenor-3", "tenor-3", "3.0",
          "A bright, ringing tenor that sits well in pop and musical theatre.",
          220.0, 1.0, 0.0, juce::Colour (0xffbd35fd) },
        { "Soprano", "gpu-soprano-2", "soprano-2", "2.1",
          "A light lyric soprano with an easy top and a clear, forward tone.",
          440.0, 1.16, 1.5, juce::Colour (0xfff06292) },
        { "Alto", "gpu-alto-1", "alto-1", "1.4",
          "A warm alto, round in the middle and smoky at the bottom.",
          330.0, 1.07, -1.0, juce::Colour (0xffffa726) },
        { "Baritone", "gpu-baritone-2", "baritone-2", "2.0",
          "A dark baritone with a velvet low end for ballads and crooning.",
          150.0, 0.92, -1.5, juce::Colour (0xff42a5f5) },
        { "Bass", "", "bass-1", "1.0",
          "A deep choral bass with a soft, booming resonance.",
          105.0, 0.86, -2.5, juce::Colour (0xff26a69a) },
    };
    return artists;
}

Artist artistForUpload (const juce::String& artistName, const juce::String& modelIdGPU, const juce::String& modelId)
{
    for (const auto& artist : demoArtists())
        if (artist.name == artistName)
            return artist;

    // Runs only when no name matched exactly, so a known name wins over a conflicting identifier.
    // The isNotEmpty checks matter because Bass has an empty modelIdGPU, which an upload without
    // that field would otherwise match.
    for (const auto& artist : demoArtists())
        if ((modelIdGPU.isNotEmpty() && artist.modelIdGPU == modelIdGPU)
            || (modelId.isNotEmpty() && artist.modelId == modelId))
            return artist;

    // Pitch, formant scale and tilt keep the struct's defaults: 220 Hz, 1.0 and 0.0.
    Artist neutral;
    neutral.name = artistName;
    neutral.colour = juce::Colours::grey;
    return neutral;
}

juce::String initialsOf (const juce::String& name)
{
    juce::String initials;

    // Repeated separators yield empty tokens, which are skipped; words after the second initial
    // are ignored.
    for (const auto& word : juce::StringArray::fromTokens (name, " -_", {}))
        if (word.isNotEmpty() && initials.length() < 2)
            initials << word.substring (0, 1).toUpperCase();

    return initials.isEmpty() ? juce::String ("?") : initials;
}
} // namespace larkhelm::devservice
