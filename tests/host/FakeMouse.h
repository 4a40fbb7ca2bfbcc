#pragma once

struct _XDisplay;

namespace larkhelm::host
{
/** The user's mouse on the test's X display, through the XTEST extension: the pointer
    really moves and the server delivers the clicks to whichever window lies under it,
    the plug-in's own window included, as it does for a person using a host.
*/
class FakeMouse
{
public:
    FakeMouse();
    ~FakeMouse();

    bool isOpen() const { return display != nullptr && motion != nullptr && button != nullptr; }

    /** Xvfb runs without a window manager, so some atoms JUCE names in window properties
        do not exist. JUCE ignores the errors that brings, but with two copies of JUCE in
        one process (the host's and the plug-in's) the one that shuts down last puts
        Xlib's default handler back, which ends the process. Call after windows open.
    */
    static void ignoreXErrors();

    /** Moves to the point (screen coordinates) and presses and releases the left button. */
    void clickAt (int x, int y);

    /** A quick click: the pointer arrives at the point (screen coordinates), and the left
        button goes down and up at once, all in one go, as a hurried user's click does.
    */
    void moveAndClickAt (int x, int y);
    void moveTo (int x, int y);

private:
    using MotionFn = int (*) (::_XDisplay*, int, int, int, unsigned long);
    using ButtonFn = int (*) (::_XDisplay*, unsigned int, int, unsigned long);

    ::_XDisplay* display = nullptr;
    void* library = nullptr;
    MotionFn motion = nullptr;
    ButtonFn button = nullptr;
};
} // namespace larkhelm::host
