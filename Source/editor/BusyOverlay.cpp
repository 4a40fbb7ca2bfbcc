#include "editor/BusyOverlay.h"

juce::String busyOverlayText (float downloadProgress, juce::uint32 millisecondCounter)
{
    const auto dots = juce::String::repeatedString (".", (int) ((millisecondCounter / 400) % 4));

    // A transfer of unknown length reports a negative fraction; it shows as rendering.
    if (downloadProgress > 0.0f && downloadProgress < 1.0f)
        return " Downloading " + juce::String ((int) (downloadProgress * 100.0f)) + "% " + dots;

    return " Rendering " + dots;
}
