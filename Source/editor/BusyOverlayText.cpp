/*
 * Builds the overlay's status lines from a progress fraction and a millisecond counter, keeping no
 * state between calls.
 */
#include "editor/BusyOverlayText.h"

namespace larkhelm
{
namespace
{
// At 1000 ms, 1000 / 400 gives two dots; at 1600 ms the remainder is 0 and the cycle restarts.
juce::String dotsAt (juce::uint32 millisecondCounter)
{
    return juce::String::repeatedString (".", (int) ((millisecondCounter / 400) % 4));
}

bool showsPercentage (float progress)
{
    // A transfer of unknown length reports a negative fraction: no percentage.
    return progress > 0.0f && progress < 1.0f;
}

// The cast truncates, so 0.999 shows as 99%.
juce::String percentage (float progress)
{
    return juce::String ((int) (progress * 100.0f)) + "% ";
}
} // namespace

juce::String busyOverlayText (float downloadProgress, juce::uint32 millisecondCounter)
{
    // Exactly 0 and exactly 1 also fall through to the rendering text.
    if (showsPercentage (downloadProgress))
        return " Downloading " + percentage (downloadProgress) + dotsAt (millisecondCounter);

    return " Rendering " + dotsAt (millisecondCounter);
}

juce::String uploadOverlayText (float uploadProgress, juce::uint32 millisecondCounter)
{
    if (showsPercentage (uploadProgress))
        return " Uploading " + percentage (uploadProgress) + dotsAt (millisecondCounter);

    return " Uploading " + dotsAt (millisecondCounter);
}
} // namespace larkhelm
