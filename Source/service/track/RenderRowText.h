#pragma once

#include "service/track/TrackRenderer.h"

namespace larkhelm
{
/** What a running render's row says: "Uploading 42%", "Rendering", "Downloading 87%"
    ("Uploading" or "Downloading" alone while the length is unknown).
*/
juce::String renderProgressText (const RenderProgress&);

/** The status of a render that does not run: "Failed: " and its reason, "Cancelled",
    "Interrupted", "Missing" for a result whose file has gone; empty for a playable one.
*/
juce::String renderStatusText (const RenderRecord&, bool resultExists);

/** The pitch and when the render started, as the row's second line: "Pitch +2 · 14:05",
    "Auto Predict · 14:05"; the date comes first when the render started on another day
    than `now`.
*/
juce::String renderDetailsText (const RenderRecord&, juce::Time now);
} // namespace larkhelm
