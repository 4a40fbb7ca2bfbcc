/*
 * Tells which of two screens the editor shows by asking its controls whether they are visible.
 * Each screen needs all of its own controls and none of the other's, so a mixture matches neither:
 * with only pitchSlider hidden on the main screen, both checks are false.
 */
#include "support/EditorScreens.h"

namespace larkhelm::test
{
namespace
{
bool showsAnyMainControl (LarkhelmProcessorEditor& e)
{
    return e.artistDropdown.isVisible() || e.audioSelectRegion.isVisible() || e.processButton.isVisible()
        || e.pitchSlider.isVisible() || e.autoPredictButton.isVisible();
}

bool showsAllMainControls (LarkhelmProcessorEditor& e)
{
    return e.artistDropdown.isVisible() && e.audioSelectRegion.isVisible() && e.processButton.isVisible()
        && e.pitchSlider.isVisible() && e.autoPredictButton.isVisible();
}

bool showsAnyTokenControl (LarkhelmProcessorEditor& e)
{
    return e.tokenLabel.isVisible() || e.getTokenButton.isVisible();
}
} // namespace

bool showsMainControls (LarkhelmProcessorEditor& e)
{
    return showsAllMainControls (e) && ! showsAnyTokenControl (e);
}

bool showsTokenEntry (LarkhelmProcessorEditor& e)
{
    return e.tokenLabel.isVisible() && e.getTokenButton.isVisible() && ! showsAnyMainControl (e);
}
} // namespace larkhelm::test
