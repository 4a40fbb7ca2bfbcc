/*
 * Turns a render's state into the short texts of its row and keeps nothing between calls. Progress
 * and status complement each other: a record still uploading, rendering or downloading gets an
 * empty status, and its words come from the progress text instead. The details line does not
 * depend on the state.
 */
#include "service/track/RenderRowText.h"

namespace larkhelm
{
namespace
{
// A negative fraction means the length is unknown, so no number is shown. Otherwise the percentage
// is cut, not rounded, and held within 0 to 100: 0.876 gives 87%, 1.2 gives 100%.
juce::String withPercent (const char* phase, float fraction)
{
    if (fraction < 0.0f)
        return phase;

    return juce::String (phase) + " " + juce::String (juce::jlimit (0, 100, (int) (fraction * 100.0f))) + "%";
}

bool sameDay (juce::Time a, juce::Time b)
{
    return a.getYear() == b.getYear() && a.getMonth() == b.getMonth() && a.getDayOfMonth() == b.getDayOfMonth();
}
} // namespace

juce::String renderProgressText (const RenderProgress& progress)
{
    switch (progress.phase)
    {
        case RenderProgress::Phase::uploading: return withPercent ("Uploading", progress.fraction);
        case RenderProgress::Phase::rendering: return "Rendering";
        case RenderProgress::Phase::downloading: return withPercent ("Downloading", progress.fraction);
        case RenderProgress::Phase::none: break;
    }

    return {};
}

juce::String renderStatusText (const RenderRecord& render, bool resultExists)
{
    switch (render.state)
    {
        case RenderState::failed: return render.reason.isNotEmpty() ? "Failed: " + render.reason : juce::String ("Failed");
        case RenderState::cancelled: return "Cancelled";
        case RenderState::interrupted: return "Interrupted";
        case RenderState::done: return resultExists ? juce::String() : juce::String ("Missing");
        case RenderState::uploading:
        case RenderState::rendering:
        case RenderState::downloading: break;
    }

    return {};
}

juce::String renderDetailsText (const RenderRecord& render, juce::Time now)
{
    // A negative number brings its own sign, so only positive pitches get one added: 2 gives
    // "Pitch +2", -3 gives "Pitch -3".
    const auto pitch = render.autoPredict ? juce::String ("Auto Predict")
                     : render.pitch > 0   ? "Pitch +" + juce::String (render.pitch)
                                          : "Pitch " + juce::String (render.pitch);

    // A default Time means no start was recorded; formatting it would show the epoch's date.
    if (render.started == juce::Time())
        return pitch;

    const auto when = sameDay (render.started, now) ? render.started.formatted ("%H:%M")
                                                    : render.started.formatted ("%Y-%m-%d %H:%M");
    return pitch + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + when;
}
} // namespace larkhelm
