#pragma once

#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace larkhelm::test
{
/** A second X client on the test's display that acts like the user's mouse and like a
    drop target: it presses and releases the button over a window and asks the owner of
    the drag-and-drop selection for what it offers.
*/
class XdndProbe
{
public:
    XdndProbe();
    ~XdndProbe();

    bool isOpen() const { return display != nullptr; }

    /** Sends a left-button press or release at the point, in the window's coordinates. */
    void sendButton (unsigned long window, int x, int y, bool press);

    /** The window that owns the drag-and-drop selection, or 0. */
    unsigned long selectionOwner() const;

    /** The names of the types a drag source lists on its window. */
    std::vector<std::string> offeredTypes (unsigned long window) const;

    /** Asks the selection's owner for its "text/uri-list"; the answer arrives later. */
    void requestUriList();

    /** The answer to requestUriList(), once it has arrived. */
    std::optional<std::string> takeUriList();

private:
    ::_XDisplay* display = nullptr;
    unsigned long ownWindow = 0;
};
} // namespace larkhelm::test
