/*
 * Pins down the exact text of the busy overlay for pairs of progress and counter, spaces included.
 */
#include <gtest/gtest.h>

#include "editor/BusyOverlayText.h"

namespace
{
struct OverlayCase
{
    float progress;
    // Milliseconds, as an unsigned 32-bit count; the last row uses its largest value.
    juce::uint32 counter;
    const char* expected;
};

class BusyOverlayText : public ::testing::TestWithParam<OverlayCase>
{
};

TEST_P (BusyOverlayText, ReadsAsTheUserShouldSeeIt)
{
    const auto& c = GetParam();
    EXPECT_EQ (larkhelm::busyOverlayText (c.progress, c.counter), juce::String (c.expected));
}

// The dots fit counter / 400 modulo 4: 800 gives 2, 1600 gives 4 and so none, and 4294967295 gives
// 10737418, which leaves 2. Percentages are cut and not rounded, as 0.999 reads 99%. The spaces at
// both ends are part of the expected text, even when no dot follows.
INSTANTIATE_TEST_SUITE_P (ProgressAndDots, BusyOverlayText,
                          ::testing::Values (
                              // No percentage unless the fraction lies strictly between 0 and 1.
                              OverlayCase { 0.0f, 0, " Rendering " },
                              OverlayCase { 1.0f, 0, " Rendering " },
                              OverlayCase { -1.0f, 0, " Rendering " },
                              OverlayCase { 0.42f, 800, " Downloading 42% .." },
                              OverlayCase { 0.999f, 0, " Downloading 99% " },
                              OverlayCase { 0.001f, 0, " Downloading 0% " },
                              // One more dot every 400 ms, back to none after three.
                              OverlayCase { 0.0f, 399, " Rendering " },
                              OverlayCase { 0.0f, 400, " Rendering ." },
                              OverlayCase { 0.0f, 1199, " Rendering .." },
                              OverlayCase { 0.0f, 1200, " Rendering ..." },
                              OverlayCase { 0.0f, 1600, " Rendering " },
                              OverlayCase { 0.5f, 4294967295u, " Downloading 50% .." }));
} // namespace
