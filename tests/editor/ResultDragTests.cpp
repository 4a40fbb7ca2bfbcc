#include <gtest/gtest.h>

#include "editor/XdndProbe.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"

using namespace larkhelm::test;

namespace
{
/** Presses the mouse on the page icon and returns what a drop target is offered. */
std::optional<std::string> dragFromPageIcon (XdndProbe& probe, LarkhelmProcessorEditor& e)
{
    const auto window = (unsigned long) e.getPeer()->getNativeHandle();
    const auto centre = e.fileButton.getBounds().getCentre();

    probe.sendButton (window, centre.x, centre.y, true);

    if (! runUntil ([&] { return probe.selectionOwner() == window; }, 3000))
        return std::nullopt;

    EXPECT_EQ (probe.offeredTypes (window), std::vector<std::string> { "text/uri-list" });

    probe.requestUriList();
    std::optional<std::string> offered;
    runUntil ([&] { return (offered = probe.takeUriList()).has_value(); }, 3000);

    probe.sendButton (window, centre.x, centre.y, false);
    pumpMessages (100);
    return offered;
}
} // namespace

TEST (ResultDrag, PressingThePageIconDragsTheResultFileOut)
{
    XdndProbe probe;
    ASSERT_TRUE (probe.isOpen());

    ScopedEditor scoped;
    auto& e = scoped.editor();
    const auto result = freshFolder ("drag").getChildFile ("Take 1 (Tenor).wav");
    ASSERT_TRUE (result.replaceWithText ("converted audio"));
    e.resultFile = result;
    e.updateControls();
    ASSERT_TRUE (e.fileButton.isVisible());

    scoped.showOnDesktop();
    ASSERT_TRUE (runUntil ([&] { return e.isShowing(); }, 3000));
    pumpMessages (200);

    // The drag starts on the press itself, while the button is still held.
    const auto offered = dragFromPageIcon (probe, e);
    ASSERT_TRUE (offered.has_value()) << "no drag started";
    EXPECT_EQ (juce::String (*offered), "file://" + result.getFullPathName());

    // A file that has gone since the row was shown is still offered by its stored path.
    result.deleteFile();
    const auto again = dragFromPageIcon (probe, e);
    ASSERT_TRUE (again.has_value()) << "no second drag started";
    EXPECT_EQ (juce::String (*again), "file://" + result.getFullPathName());
}
