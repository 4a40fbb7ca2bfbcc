/*
 * Drags result files out of a real X11 window with simulated mouse presses and reads what a drop
 * target would receive. Both tests put the editor on the desktop, wait until it shows, and pass a
 * component to dragFrom, which presses on its centre, reads the offered URI and releases. The
 * probe plays the other side of the drag, so the window must have a peer before dragFrom is
 * called.
 */
#include <gtest/gtest.h>

#include "editor/XdndProbe.h"
#include "support/SandboxHome.h"
#include "support/ScopedEditor.h"

using namespace larkhelm::test;

namespace
{
/** Presses the mouse on the page icon and returns what a drop target is offered. */
std::optional<std::string> dragFrom (XdndProbe& probe, LarkhelmProcessorEditor& e, juce::Component& handle)
{
    // On X11 the native handle is the window's id, which is what the probe compares with the owner
    // of the selection.
    const auto window = (unsigned long) e.getPeer()->getNativeHandle();
    const auto centre = e.getLocalArea (&handle, handle.getLocalBounds()).getCentre();

    probe.sendButton (window, centre.x, centre.y, true);

    // The drag has begun once the editor's window owns the selection; a press that starts nothing
    // ends here with nullopt.
    if (! runUntil ([&] { return probe.selectionOwner() == window; }, 3000))
        return std::nullopt;

    EXPECT_EQ (probe.offeredTypes (window), std::vector<std::string> { "text/uri-list" });

    probe.requestUriList();
    std::optional<std::string> offered;
    // The assignment inside the condition keeps the answer for the return below; after a timeout
    // it is still empty.
    runUntil ([&] { return (offered = probe.takeUriList()).has_value(); }, 3000);

    // Released only after the data was read, because the release ends the drag. The pumped
    // messages let the editor finish it, so the next drag can start.
    probe.sendButton (window, centre.x, centre.y, false);
    pumpMessages (100);
    return offered;
}

std::optional<std::string> dragFromPageIcon (XdndProbe& probe, LarkhelmProcessorEditor& e)
{
    return dragFrom (probe, e, e.fileButton);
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
    // Set directly, without a render. Text is enough as content, because the drag hands over a
    // path and no audio.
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

TEST (ResultDrag, ARowOfTheRendersListDragsItsOwnResultOut)
{
    XdndProbe probe;
    ASSERT_TRUE (probe.isOpen());

    ScopedEditor scoped;
    auto& e = scoped.editor();
    const auto folder = freshFolder ("row-drag");
    juce::StringArray results;

    for (const auto* name : { "Take 1 (Tenor).wav", "Take 1 (Alto).wav" })
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("converted audio"));
        larkhelm::RenderRecord render;
        render.state = larkhelm::RenderState::done;
        render.result = file;
        // Tenor is added first, which makes it the older render: results[0] belongs to row 1, and
        // Alto takes row 0.
        scoped.processor().getDocument().addRender (render);
        results.add (file.getFullPathName());
    }

    scoped.showOnDesktop();
    ASSERT_TRUE (runUntil ([&] { return e.isShowing(); }, 3000));
    ASSERT_TRUE (runUntil ([&] { return e.rendersButton.isShowing(); }, 3000));
    e.rendersButton.triggerClick();
    ASSERT_TRUE (runUntil ([&] { return e.rendersList.isShowing(); }, 3000));
    pumpMessages (200);

    // The older render is the second row: its handle offers its own file, not the newest.
    auto* row = e.rendersList.getRowComponent (1);
    ASSERT_NE (row, nullptr);
    ASSERT_TRUE (row->dragButton.isShowing());
    const auto offered = dragFrom (probe, e, row->dragButton);
    ASSERT_TRUE (offered.has_value()) << "no drag started";
    EXPECT_EQ (juce::String (*offered), "file://" + results[0]);
}
