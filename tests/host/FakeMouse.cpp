/*
 * Drives the X server's pointer over a display connection of its own. The XTEST functions are
 * looked up at run time, and a missing display, library or function leaves isOpen() false. Moves
 * and clicks then do nothing.
 */
#include "FakeMouse.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

namespace larkhelm::host
{
FakeMouse::FakeMouse()
{
    display = XOpenDisplay (nullptr);

    // libXtst is loaded at run time so that the build needs no headers for it.
    library = dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);

    if (library != nullptr)
    {
        motion = reinterpret_cast<MotionFn> (dlsym (library, "XTestFakeMotionEvent"));
        button = reinterpret_cast<ButtonFn> (dlsym (library, "XTestFakeButtonEvent"));
    }
}

FakeMouse::~FakeMouse()
{
    if (display != nullptr)
        XCloseDisplay (display);

    if (library != nullptr)
        dlclose (library);
}

void FakeMouse::ignoreXErrors()
{
    // Returning lets the program go on; the handler holds for every X connection in the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

void FakeMouse::clickAt (int x, int y)
{
    if (! isOpen())
        return;

    // Screen -1 means the one the pointer is on. Each XSync waits until the server has handled the
    // request, and the pauses let the window see the pointer arrive before the press.
    motion (display, -1, x, y, CurrentTime);
    XSync (display, False);
    usleep (50 * 1000);
    button (display, Button1, True, CurrentTime);
    XSync (display, False);
    usleep (50 * 1000);
    button (display, Button1, False, CurrentTime);
    XSync (display, False);
}

void FakeMouse::moveAndClickAt (int x, int y)
{
    if (! isOpen())
        return;

    motion (display, -1, x, y, CurrentTime);
    button (display, Button1, True, CurrentTime);
    button (display, Button1, False, CurrentTime);
    XSync (display, False);
}
void FakeMouse::moveTo (int x, int y)
{
    if (! isOpen())
        return;
    motion (display, -1, x, y, CurrentTime);
    XSync (display, False);
}
} // namespace larkhelm::host
