#pragma once

#include <juce_core/juce_core.h>

namespace larkhelm
{
/** The text shown over the editor while a render runs: " Rendering " or, while the
    result arrives, " Downloading NN% ", followed by zero to three dots that step on
    every 400 ms of the given millisecond counter.
*/
juce::String busyOverlayText (float downloadProgress, juce::uint32 millisecondCounter);

/** The same while the take is uploaded: " Uploading NN% " and the dots, or " Uploading "
    and the dots while the share sent is not yet known.
*/
juce::String uploadOverlayText (float uploadProgress, juce::uint32 millisecondCounter);
} // namespace larkhelm
