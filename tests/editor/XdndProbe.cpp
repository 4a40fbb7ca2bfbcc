/*
 * Opens its own connection to the X server and plays the far side of a drag: it sends button
 * events to a window, reads the types that window lists, and fetches the dragged data through an
 * unmapped window of its own. These operations need an open display, so isOpen() comes first. A
 * transfer takes two steps: requestUriList(), then takeUriList() repeated until it returns a
 * value.
 */
#include "editor/XdndProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace larkhelm::test
{
XdndProbe::XdndProbe()
{
    display = XOpenDisplay (nullptr);

    if (display != nullptr)
        ownWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
}

XdndProbe::~XdndProbe()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, ownWindow);
    XCloseDisplay (display);
}

void XdndProbe::sendButton (unsigned long window, int x, int y, bool press)
{
    XEvent event {};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow (display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = Button1;
    // X reports the button state from just before the event, so a press carries 0 and a release
    // carries Button1Mask.
    event.xbutton.state = press ? 0 : Button1Mask;
    event.xbutton.same_screen = True;

    XSendEvent (display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    // Xlib buffers requests, so without the flush the event could stay in this client while the
    // test waits for its effect.
    XFlush (display);
}

unsigned long XdndProbe::selectionOwner() const
{
    return XGetSelectionOwner (display, XInternAtom (display, "XdndSelection", False));
}

std::vector<std::string> XdndProbe::offeredTypes (unsigned long window) const
{
    std::vector<std::string> names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, XInternAtom (display, "XdndTypeList", False), 0, 64, False, XA_ATOM,
                            &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        // Xlib returns 32-bit property items as an array of long, even where long has 64 bits, so
        // they can be read as Atom directly.
        const auto* atoms = reinterpret_cast<const Atom*> (data);

        for (unsigned long i = 0; i < count; ++i)
        {
            if (auto* name = XGetAtomName (display, atoms[i]))
            {
                names.emplace_back (name);
                XFree (name);
            }
        }

        XFree (data);
    }

    return names;
}

void XdndProbe::requestUriList()
{
    XConvertSelection (display, XInternAtom (display, "XdndSelection", False), XInternAtom (display, "text/uri-list", False),
                       XInternAtom (display, "LARKHELM_PROBE", False), ownWindow, CurrentTime);
    XFlush (display);
}

std::optional<std::string> XdndProbe::takeUriList()
{
    XEvent event {};

    // This check does not block, so a caller can poll; nullopt means no answer has arrived yet.
    if (! XCheckTypedWindowEvent (display, ownWindow, SelectionNotify, &event))
        return std::nullopt;

    // The selection could not be converted; the empty string still ends the polling, unlike
    // nullopt.
    if (event.xselection.property == None)
        return std::string();

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;

    if (XGetWindowProperty (display, ownWindow, event.xselection.property, 0, 65536, True, AnyPropertyType, &type, &format,
                            &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        text.assign (reinterpret_cast<const char*> (data), count);
        XFree (data);
    }

    return text;
}
} // namespace larkhelm::test
