/*
 * Checks three texts about a render: its progress, how it ended, and its details with pitch and
 * start time. The tests build RenderProgress or RenderRecord values and compare exact strings.
 * Whether the result file exists and what time it is now are passed in, so the expectations depend
 * on neither disk nor clock.
 */
#include <gtest/gtest.h>

#include "service/track/RenderRowText.h"

using larkhelm::RenderRecord;
using larkhelm::RenderState;
using Phase = RenderProgress::Phase;

TEST (RenderRowText, ProgressSaysThePhaseAndTheWholePercentage)
{
    // Percentages are cut, not rounded, and capped: 0.875 gives 87 and 1.2 gives 100. A negative
    // fraction leaves the phase alone, and rendering shows no number even at 0.
    const std::pair<RenderProgress, const char*> cases[] = {
        { { Phase::uploading, 0.0f }, "Uploading 0%" },
        { { Phase::uploading, 0.429f }, "Uploading 42%" },
        { { Phase::uploading, -1.0f }, "Uploading" },
        { { Phase::rendering, 0.0f }, "Rendering" },
        { { Phase::downloading, 0.875f }, "Downloading 87%" },
        { { Phase::downloading, 1.2f }, "Downloading 100%" },
        { { Phase::downloading, -1.0f }, "Downloading" },
        { { Phase::none, 0.5f }, "" },
    };

    for (const auto& [progress, text] : cases)
        EXPECT_EQ (larkhelm::renderProgressText (progress), text) << text;
}

TEST (RenderRowText, StatusSaysWhyARenderDidNotFinish)
{
    const auto make = [] (RenderState state, const char* reason = "") {
        RenderRecord r;
        r.state = state;
        r.reason = reason;
        return r;
    };

    struct Case
    {
        RenderRecord render;
        bool resultExists;
        const char* text;
    };

    // An empty reason drops the colon as well. A done render has no text while its file exists.
    const Case cases[] = {
        { make (RenderState::failed, "Upload Failed"), false, "Failed: Upload Failed" },
        { make (RenderState::failed), false, "Failed" },
        { make (RenderState::cancelled), false, "Cancelled" },
        { make (RenderState::interrupted), false, "Interrupted" },
        { make (RenderState::done), false, "Missing" },
        { make (RenderState::done), true, "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (larkhelm::renderStatusText (c.render, c.resultExists), c.text) << c.text;
}

TEST (RenderRowText, DetailsGiveThePitchAndTheStartWithTheDateOnlyForAnotherDay)
{
    // juce::Time counts months from 0, so 10 is November and the date below reads 2026-11-30. The
    // last argument asks for local time, which keeps 14:05 the same in any time zone.
    const juce::Time started (2026, 10, 30, 14, 5, 0, 0, true);
    const auto sameDay = started + juce::RelativeTime::hours (3);
    const auto nextDay = started + juce::RelativeTime::days (1);
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    RenderRecord up;
    up.pitch = 2;
    up.started = started;
    RenderRecord down = up;
    down.pitch = -5;
    // Keeps pitch 2, to show that autoPredict takes the pitch's place in the text.
    RenderRecord predicted = up;
    predicted.autoPredict = true;
    // Without a start time the dot goes too, and a pitch of 0 gets no sign.
    RenderRecord undated;

    EXPECT_EQ (larkhelm::renderDetailsText (up, sameDay), "Pitch +2" + dot + "14:05");
    EXPECT_EQ (larkhelm::renderDetailsText (down, sameDay), "Pitch -5" + dot + "14:05");
    EXPECT_EQ (larkhelm::renderDetailsText (predicted, nextDay), "Auto Predict" + dot + "2026-11-30 14:05");
    EXPECT_EQ (larkhelm::renderDetailsText (undated, sameDay), "Pitch 0");
}
